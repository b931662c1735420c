/*
 * Tests serving the shell's embedded files: each table entry maps a request path to Brotli-packed
 * bytes, and `serve_asset` decodes the matching entry into a body with a content type and an
 * origin header. Request paths are first normalised by `asset_request_path`. Unmatched paths fall
 * back to `<name>.html`, then `<name>/index.html`, then the boot page `/index.html`; without a
 * boot page the answer is a 500.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace quorvel::shell {
namespace {

std::vector<uint8_t> pack(const std::string& s) {
    // The encoder's worst-case size plus slack; `size` goes in as the buffer's capacity and comes
    // back as the bytes written.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const uint8_t*>(s.data()), &size,
                                      out.data()));
    // Trims the buffer to the written length so the table holds only the packed stream.
    out.resize(size);
    return out;
}

class AssetsTest : public ::testing::Test {
  protected:
    AssetsTest()
        : index_(pack("<!DOCTYPE html><p>boot</p>")),
          script_(pack("export const a = 1;")),
          page_(pack("<html>settings</html>")),
          nested_(pack("<html>docs</html>")),
          font_(pack("wOF2....")),
          broken_{1, 2, 3, 4, 5} {
        // `/index.html` must stay first: the missing-boot-page test erases `table_.begin()` to
        // remove it.
        table_ = {
            {"/index.html", index_},
            {"/assets/index-1a2b3c4d.js", script_},
            {"/settings.html", page_},
            {"/docs/index.html", nested_},
            {"/assets/inter latin.woff2", font_},
            {"/broken.js", broken_},
        };
    }
    AssetResponse get(std::string_view path) { return serve_asset(table_, path, kOrigin); }

    static constexpr std::string_view kOrigin = "quorvel://localhost";
    std::vector<uint8_t> index_, script_, page_, nested_, font_, broken_;
    std::vector<EmbeddedAsset> table_;
};

TEST_F(AssetsTest, RequestPathRules) {
    EXPECT_EQ(asset_request_path(""), "index.html");
    EXPECT_EQ(asset_request_path("/"), "index.html");
    EXPECT_EQ(asset_request_path("/?x=1"), "index.html");
    EXPECT_EQ(asset_request_path("/assets/a.js?v=2#frag"), "assets/a.js");
    EXPECT_EQ(asset_request_path("/docs/"), "docs");
    // Escapes are decoded after splitting, so `%2F` becomes a real slash: `/a%20b%2Fc` gives `a
    // b/c`.
    EXPECT_EQ(asset_request_path("/a%20b%2Fc"), "a b/c");
    // Malformed escapes (`%zz`, a trailing `%4`) are kept verbatim rather than rejected.
    EXPECT_EQ(asset_request_path("/bad%zz%4"), "bad%zz%4");
}

TEST_F(AssetsTest, ServesFilesWithTypesAndTheOriginHeader) {
    auto r = get("/assets/index-1a2b3c4d.js?v=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "export const a = 1;");
    EXPECT_EQ(r.content_type, "text/javascript");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[0].second, kOrigin);
    // Matches only because `%20` decodes to the space in the key `inter latin.woff2`.
    EXPECT_EQ(get("/assets/inter%20latin.woff2").content_type, "font/woff2");
    EXPECT_EQ(get("/").content_type, "text/html");
}

TEST_F(AssetsTest, FallsBackToHtmlThenFolderIndexThenTheBootPage) {
    // Fallback messages are logged at debug level, so the level is raised here and restored at the
    // end.
    log::configure("debug", "never");
    test::LogCapture logs;
    EXPECT_EQ(get("/settings").body, "<html>settings</html>");
    EXPECT_TRUE(logs.contains("debug Asset `settings` not found; fallback to settings.html"));
    EXPECT_EQ(get("/docs/").body, "<html>docs</html>");
    EXPECT_TRUE(logs.contains("debug Asset `docs` not found; fallback to docs/index.html"));
    // `/broken.js` holds five raw bytes rather than packed text; like the unknown paths, it is
    // expected to get the boot page.
    for (const char* unknown : {"/nowhere", "/assets/DashboardPage-deadbeef.js", "/broken.js"}) {
        auto r = get(unknown);
        EXPECT_EQ(r.status, 200) << unknown;
        EXPECT_EQ(r.body, "<!DOCTYPE html><p>boot</p>") << unknown;
        EXPECT_EQ(r.content_type, "text/html") << unknown;
    }
    EXPECT_TRUE(logs.contains("debug Asset `nowhere` not found; fallback to index.html"));
    log::configure("info", "never");
}

TEST_F(AssetsTest, MissingBootPageIsAServerError) {
    table_.erase(table_.begin());
    test::LogCapture logs;
    auto r = get("/nowhere");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_NE(r.body.find("nowhere"), std::string::npos);
    EXPECT_TRUE(logs.contains("error asset not found"));
}

TEST(Brotli, RejectsTruncatedData) {
    auto packed = pack(std::string(5000, 'x') + "end");
    EXPECT_EQ(brotli_decompress(packed), std::string(5000, 'x') + "end");
    // Half a stream must be reported as a failure, not returned as partial text.
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(brotli_decompress(packed).has_value());
}

}  // namespace
}  // namespace quorvel::shell
