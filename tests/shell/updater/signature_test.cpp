/*
 * Checks the updater's key and signature parsing against a key pair that TestSigner makes for this
 * run. parse_public_key turns a Base64 key file into a key, and verify_signature checks a Base64
 * signature file against that key and the raw package bytes. Every refusal is matched by its exact
 * message, so any change to those messages must be made here too.
 */
#include "shell/updater/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "shell/updater/signing.h"

namespace quorvel::shell::updater {
namespace {

// Views the string's bytes without copying, so the string must outlive the span. A literal
// argument builds a temporary string that lasts until the end of the full call expression.
std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// 152 follows from TestSigner's layout. A 2-byte tag, an 8-byte id and a 32-byte key make a
// 42-byte line, which is 56 Base64 characters. Adding the 56-character comment line and two
// newlines gives a 114-byte file, and 114 bytes encode to exactly 152 characters.
TEST(SignatureTest, KeysAreOneHundredFiftyTwoCharactersAndTheConfiguredOneParses) {
    test::TestSigner signer;
    EXPECT_EQ(signer.pubkey().size(), 152u);
    EXPECT_TRUE(parse_public_key(signer.pubkey()));
    EXPECT_EQ(app::kUpdaterPubkey.size(), 152u);
    EXPECT_TRUE(parse_public_key(app::kUpdaterPubkey));
}

TEST(SignatureTest, VerifiesOnlyTheSignedBytesUnderTheConfiguredKey) {
    test::TestSigner signer, stranger;
    auto key = parse_public_key(signer.pubkey());
    ASSERT_TRUE(key);
    const std::string package = "#!/bin/sh\necho installing\n";
    const std::string signature = signer.sign(package);

    EXPECT_TRUE(verify_signature(*key, signature, as_bytes(package)));
    EXPECT_TRUE(verify_signature(*key, signer.sign(""), as_bytes("")));

    std::string tampered = package;
    // Flipping the low bit of one byte makes the same signature fail, and it fails with the
    // generic message.
    tampered[3] ^= 1;
    auto bad = verify_signature(*key, signature, as_bytes(tampered));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "the package's signature does not verify");
    EXPECT_FALSE(verify_signature(*key, signature, as_bytes(package + "x")));

    auto other = verify_signature(*key, stranger.sign(package), as_bytes(package));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().message().find("signed with key"), std::string::npos)
        << other.error().message();
}

TEST(SignatureTest, RefusesMalformedKeysAndSignatures) {
    test::TestSigner signer;
    const std::string package = "payload";
    const std::string good_line = [&] {
        // The signature's inner Base64 line, to rewrap in broken files.
        std::string text = signer.sign(package);
        // The signature file is 155 bytes: a 54-byte comment line, then a 100-character line and
        // its newline. A 200-byte buffer therefore holds it. Keeping what follows the first
        // newline leaves the signature line with its trailing newline.
        std::string file(200, '\0');
        size_t len = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
        file.resize(len);
        return file.substr(file.find('\n') + 1);
    }();
    struct Case {
        std::string text;
        const char* key_error;
        const char* signature_error;
    };
    // Each text is tried both as a key and as a signature. The 150-character prefix is expected to
    // fail as Base64 text because its length is not a multiple of four.
    const Case cases[] = {
        {"", "the public key is not a two-line key file",
         "the signature is not a two-line signature file"},
        {"not base64!", "the public key is not Base64 text", "the signature is not Base64 text"},
        {signer.pubkey().substr(0, 150), "the public key is not Base64 text",
         "the signature is not Base64 text"},
        {test::base64("untrusted comment: only one line\n"),
         "the public key is not a two-line key file",
         "the signature is not a two-line signature file"},
        {test::base64("no comment prefix\n" + good_line),
         "the public key is not a two-line key file",
         "the signature is not a two-line signature file"},
        {test::base64("untrusted comment: x\n" + good_line + "untrusted comment: y\n"),
         "the public key is not a two-line key file",
         "the signature is not a two-line signature file"},
        {test::base64("untrusted comment: x\n" + test::base64("Ed123") + "\n"),
         "the public key is not an Ed25519 key", "the signature is not an Ed25519 signature"},
    };
    auto key = parse_public_key(signer.pubkey());
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
        auto k = parse_public_key(c.text);
        ASSERT_FALSE(k) << c.text;
        EXPECT_EQ(k.error().message(), c.key_error) << c.text;
        auto s = verify_signature(*key, c.text, as_bytes(package));
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error().message(), c.signature_error) << c.text;
    }
    // The well-formed signature line under a valid comment does verify.
    EXPECT_TRUE(verify_signature(*key, test::base64("untrusted comment: x\n" + good_line),
                                 as_bytes(package)));
    // A key line with the wrong algorithm tag.
    auto inner = std::string("untrusted comment: x\n") +
                 test::base64(std::string("ED") + std::string(40, 'k')) + "\n";
    // This inner line is 42 bytes, the size of a real key line, so only its two-byte tag differs
    // from a good key.
    EXPECT_EQ(parse_public_key(test::base64(inner)).error().message(),
              "the public key is not an Ed25519 key");
}

}  // namespace
}  // namespace quorvel::shell::updater
