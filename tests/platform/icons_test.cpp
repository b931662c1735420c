// The Linux drawer on a fixture desktop: desktop entries and icon files in
// temporary XDG folders.
#include "platform/icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "support/scoped_env.h"
#include "support/solid_png.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

using test::Colour;
constexpr Colour kRed{220, 0, 0};
constexpr Colour kBlue{0, 0, 220};
constexpr Colour kGreen{0, 160, 0};

// Each test gets a fresh temporary root. HOME, XDG_DATA_HOME, XDG_DATA_DIRS and PATH all point
// inside that root, so the drawer sees only the entries and icons the test writes.
class LinuxIconDrawerTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir_ exists before root() is used here. drawer_,
    // declared last, is made only after all four variables are set.
    LinuxIconDrawerTest()
        : home_env_("HOME", (root() / "home").c_str()),
          data_home_env_("XDG_DATA_HOME", (root() / "home" / ".local" / "share").c_str()),
          data_dirs_env_("XDG_DATA_DIRS", (root() / "share").c_str()),
          path_env_("PATH", (root() / "bin").c_str()) {
        // PATH points at this folder, so programs placed in it are found by bare name in an Exec
        // line.
        fs::create_directories(root() / "bin");
    }

    fs::path root() const { return dir_.path(); }
    fs::path share() const { return root() / "share"; }

    // Creates missing parent folders first, so a test can write any nested entry or icon path in
    // one call.
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void png(const fs::path& p, uint32_t w, uint32_t h, Colour c) {
        test::write_solid_png(p, w, h, c);
    }
    // The file needs only its execute bit to count as a runnable program; its content is never run
    // here.
    fs::path executable(const fs::path& p) {
        write(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // The id may contain a slash, as in "sub/linked.desktop", which places the entry in a
    // subfolder of applications.
    void desktop(const fs::path& folder, const std::string& id, const std::string& body) {
        write(folder / "applications" / id, body);
    }

    // The ASSERTs return only from this helper, not from the calling test. A failed check
    // therefore skips the pixel test but lets the caller go on to its next case.
    static void expect_colour(const Result<RgbaImage, std::string>& drawn, uint32_t x, uint32_t y,
                              Colour c, const std::string& what) {
        ASSERT_TRUE(drawn.has_value()) << what << ": " << drawn.error();
        ASSERT_EQ(drawn->width, kIconDrawSize) << what;
        ASSERT_EQ(drawn->height, kIconDrawSize) << what;
        ASSERT_TRUE(drawn->well_formed()) << what;
        const uint8_t* p = drawn->at(x, y);
        test::expect_pixel(p, c, what);
        EXPECT_EQ(p[3], 255) << what;
    }

    // Each FIFO is remembered so that draw_bounded can later open it for writing and free a reader
    // blocked on it.
    fs::path fifo(const fs::path& p) {
        fs::create_directories(p.parent_path());
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
        fifos_.push_back(p);
        return p;
    }

    // Draws on a thread of its own, so that a read that never ends fails the
    // test instead of hanging it: the FIFOs are then opened for writing, which
    // ends their readers' wait.
    Result<RgbaImage, std::string> draw_bounded(const fs::path& exe) {
        using Drawn = Result<RgbaImage, std::string>;
        // The promise is shared with the detached thread, so it stays alive even if this function
        // has already given up and returned.
        auto done = std::make_shared<std::promise<Drawn>>();
        auto drawn = done->get_future();
        std::thread([drawer = drawer_.get(), exe, done] {
            done->set_value(drawer->draw(exe.string()));
        }).detach();
        if (drawn.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            return drawn.get();
        }
        // After 10 seconds the test is marked failed but keeps trying to unblock the draw. There
        // are up to 100 rounds of 50 ms, about 5 more seconds.
        ADD_FAILURE() << "drawing the icon of " << exe << " is stuck";
        for (int i = 0;
             i < 100 && drawn.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
             ++i) {
            for (const fs::path& f : fifos_) {
                // With O_NONBLOCK, opening for writing succeeds only while a reader waits. Closing
                // at once then gives that reader end-of-file instead of blocking this test.
                int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        if (drawn.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            return drawn.get();
        }
        // Reading a device cannot be stopped from here.
        std::_Exit(1);
    }

    // Must stay declared before the ScopedEnv members, whose initialisers call root().
    test::TempDir dir_;
    std::vector<fs::path> fifos_;
    test::ScopedEnv home_env_;
    test::ScopedEnv data_home_env_;
    test::ScopedEnv data_dirs_env_;
    test::ScopedEnv path_env_;
    std::unique_ptr<IconDrawer> drawer_ = make_icon_drawer();
};

// Covers three ways an Exec line can name the program: a bare name on PATH, a quoted absolute path
// behind env, and a symlink on PATH.
TEST_F(LinuxIconDrawerTest, DrawsTheIconTheProgramsDesktopEntryNames) {
    // Found on $PATH; its theme icon comes in two sizes and the larger wins.
    fs::path onpath = executable(root() / "bin" / "qv-fixture-onpath");
    // This entry sorts first by id but its Exec names a program that does not exist, so it must
    // not match.
    desktop(share(), "a-other.desktop",
            "[Desktop Entry]\nType=Application\nExec=/nowhere/qv-other\nIcon=qv-other\n");
    // The [Desktop Action new] group carries its own Exec and Icon, which must not be taken for
    // the main entry's.
    desktop(share(), "onpath.desktop",
            "[Desktop Entry]\nType=Application\nName=On path\nExec=qv-fixture-onpath %U\n"
            "Icon=qv-fixture-onpath\n\n[Desktop Action new]\nExec=/elsewhere\nIcon=nothing\n");
    // The theme has the icon at 48, 64 and 128 pixels, and only the 128 one is blue. A blue result
    // therefore shows the largest size was picked, not the first or the last written.
    png(share() / "icons" / "hicolor" / "48x48" / "apps" / "qv-fixture-onpath.png", 48, 48, kRed);
    png(share() / "icons" / "hicolor" / "128x128" / "apps" / "qv-fixture-onpath.png", 128, 128,
        kBlue);
    png(share() / "icons" / "hicolor" / "64x64" / "apps" / "qv-fixture-onpath.png", 64, 64, kRed);

    // Quoted absolute path with a blank, behind "env VAR=value"; an icon given
    // as a file, wider than tall: fitted and centred on transparency.
    fs::path spaced = executable(root() / "opt" / "My App" / "qv-spaced");
    desktop(share(), "spaced.desktop",
            "[Desktop Entry]\nExec=env GDK_BACKEND=x11 \"" + spaced.string() +
                "\" --new-window\nIcon=" + (root() / "pics" / "wide.png").string() + "\n");
    png(root() / "pics" / "wide.png", 64, 32, kGreen);

    // Started through a link on $PATH; the icon only in the pixmaps folder.
    fs::path real = executable(root() / "opt" / "linked" / "qv-linked-real");
    fs::create_symlink(real, root() / "bin" / "qv-linked");
    desktop(share(), "sub/linked.desktop", "[Desktop Entry]\nExec=qv-linked\nIcon=qv-pix\n");
    png(share() / "pixmaps" / "qv-pix.png", 32, 32, kGreen);

    // The drawn picture is expected at kIconDrawSize square, and 128,128 is sampled as a point
    // inside every drawn icon.
    expect_colour(drawer_->draw(onpath.string()), 128, 128, kBlue, "on PATH");
    auto wide = drawer_->draw(spaced.string());
    expect_colour(wide, 128, 128, kGreen, "quoted, behind env");
    if (wide) {
        // The 64 x 32 picture is fitted into a square wider than tall, leaving bands above and
        // below. Row 10 falls in the top band, so its alpha must be 0.
        EXPECT_EQ(wide->at(128, 10)[3], 0) << "above the fitted picture stays transparent";
    }
    expect_colour(drawer_->draw(real.string()), 128, 128, kGreen, "through a link");
}

// The name-only entry a-launcher sorts before z-exact. Blue for exact proves a full-path match
// beats id order. Red for other proves a name match is still used when no entry names the very
// file.
TEST_F(LinuxIconDrawerTest, PrefersTheEntryThatStartsTheVeryFileOverOneOfTheSameName) {
    // A launcher script on $PATH and two installed copies of the program.
    executable(root() / "bin" / "qv-launch");
    fs::path exact = executable(root() / "opt" / "qv" / "qv-launch");
    fs::path other = executable(root() / "opt" / "other" / "qv-launch");
    desktop(share(), "a-launcher.desktop", "[Desktop Entry]\nExec=qv-launch\nIcon=qv-by-name\n");
    desktop(share(), "z-exact.desktop",
            "[Desktop Entry]\nExec=" + exact.string() + "\nIcon=qv-exact\n");
    png(share() / "icons" / "hicolor" / "32x32" / "apps" / "qv-by-name.png", 32, 32, kRed);
    png(share() / "icons" / "hicolor" / "32x32" / "apps" / "qv-exact.png", 32, 32, kBlue);

    expect_colour(drawer_->draw(exact.string()), 128, 128, kBlue, "the very file");
    expect_colour(drawer_->draw(other.string()), 128, 128, kRed, "the same name");
}

// Green can only come from the 16-pixel SVG, so the scalable icon wins even over a 256-pixel PNG.
TEST_F(LinuxIconDrawerTest, AVectorIconComesBeforeBitmaps) {
    fs::path exe = executable(root() / "bin" / "qv-vector");
    desktop(share(), "vector.desktop", "[Desktop Entry]\nExec=qv-vector\nIcon=qv-vector\n");
    png(share() / "icons" / "hicolor" / "256x256" / "apps" / "qv-vector.png", 256, 256, kRed);
    write(share() / "icons" / "hicolor" / "scalable" / "apps" / "qv-vector.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
          "<rect width='16' height='16' fill='#00a000'/></svg>");
    expect_colour(drawer_->draw(exe.string()), 128, 128, kGreen, "svg");
}

// Both folders hold an entry with the same id. The one under XDG_DATA_HOME replaces the system
// one. Hidden=true removes the id entirely, so no entry starts qv-hidden.
TEST_F(LinuxIconDrawerTest, TheUsersEntriesComeFirstAndCanHideTheSystems) {
    fs::path mine = executable(root() / "bin" / "qv-mine");
    fs::path hidden = executable(root() / "bin" / "qv-hidden");
    fs::path user_data = root() / "home" / ".local" / "share";
    desktop(share(), "mine.desktop", "[Desktop Entry]\nExec=qv-mine\nIcon=qv-system\n");
    desktop(user_data, "mine.desktop", "[Desktop Entry]\nExec=qv-mine\nIcon=qv-user\n");
    desktop(share(), "hidden.desktop", "[Desktop Entry]\nExec=qv-hidden\nIcon=qv-system\n");
    desktop(user_data, "hidden.desktop", "[Desktop Entry]\nHidden=true\n");
    png(share() / "icons" / "hicolor" / "48x48" / "apps" / "qv-system.png", 48, 48, kRed);
    png(user_data / "icons" / "hicolor" / "48x48" / "apps" / "qv-user.png", 48, 48, kBlue);

    expect_colour(drawer_->draw(mine.string()), 128, 128, kBlue, "user's entry");
    auto gone = drawer_->draw(hidden.string());
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "no desktop entry starts " + hidden.string());
}

// Each case fails at a different step: no entry, no Icon key, no icon file found, and a file that
// does not decode.
TEST_F(LinuxIconDrawerTest, SaysWhyThereIsNoPicture) {
    fs::path no_icon = executable(root() / "bin" / "qv-no-icon");
    fs::path lost = executable(root() / "bin" / "qv-lost");
    fs::path broken = executable(root() / "bin" / "qv-broken");
    desktop(share(), "no-icon.desktop", "[Desktop Entry]\nExec=qv-no-icon\n");
    desktop(share(), "lost.desktop", "[Desktop Entry]\nExec=qv-lost\nIcon=qv-nowhere\n");
    desktop(share(), "broken.desktop", "[Desktop Entry]\nExec=qv-broken\nIcon=qv-broken\n");
    write(share() / "icons" / "hicolor" / "48x48" / "apps" / "qv-broken.png", "not a png");

    struct Case {
        fs::path exe;
        std::string message;
    };
    const Case cases[] = {
        {root() / "bin" / "qv-unknown",
         "no desktop entry starts " + (root() / "bin" / "qv-unknown").string()},
        {no_icon, "the desktop entry of " + no_icon.string() + " names no icon"},
        {lost, "icon qv-nowhere not found"},
        {broken, "cannot load " +
                     (share() / "icons" / "hicolor" / "48x48" / "apps" / "qv-broken.png").string()},
    };
    for (const Case& c : cases) {
        auto drawn = drawer_->draw(c.exe.string());
        ASSERT_FALSE(drawn.has_value()) << c.exe;
        // Only the prefix is compared, so the drawer may add detail after the expected message.
        EXPECT_EQ(drawn.error().substr(0, c.message.size()), c.message);
    }
}

// A PNG that declares `width` x `height` pixels but holds the data of one.
std::string png_header_claiming(uint32_t width, uint32_t height) {
    // A genuine 1 x 1 PNG is the starting point, so every byte except the patched size and CRC
    // stays valid.
    auto bytes = encode_png(RgbaImage::filled(1, 1, 0, 0, 0, 255));
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    std::string png(bytes->begin(), bytes->end());
    // Signature (8), IHDR length (4) and type (4), then width and height, big-endian.
    for (int i = 0; i < 4; ++i) {
        // Width goes into bytes 16 to 19 and height into bytes 20 to 23, most significant byte
        // first. For i = 0 the shift is 24, for i = 3 it is 0.
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // The chunk's CRC covers its type and its 13 bytes of data.
    uint32_t crc = 0xffffffffu;
    // The CRC covers bytes 12 to 28: the 4-byte type at 12 plus 13 data bytes. It is written right
    // after them, at bytes 29 to 32.
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for set bits, one bit at a time.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

TEST_F(LinuxIconDrawerTest, ReadsOnlySmallRegularDesktopEntries) {
    // Met before the entry that starts the program: a FIFO would wait for a
    // writer for good, /dev/zero never ends.
    fifo(share() / "applications" / "a-fifo.desktop");
    fs::create_directories(share() / "applications");
    // Each entry is a symlink to /dev/zero, so a reader that follows it would never reach
    // end-of-file.
    fs::create_symlink("/dev/zero", share() / "applications" / "b-zero.desktop");
    fs::path ok = executable(root() / "bin" / "qv-small");
    desktop(share(), "c-small.desktop", "[Desktop Entry]\nExec=qv-small\nIcon=qv-small\n");
    png(share() / "icons" / "hicolor" / "48x48" / "apps" / "qv-small.png", 48, 48, kBlue);
    // An entry past the size cap counts as none, whatever it says.
    fs::path big = executable(root() / "bin" / "qv-big");
    // 1 << 20 is 1,048,576 filler bytes after a valid entry. Even though its Exec and Icon lines
    // are sound, the entry must be ignored.
    desktop(share(), "d-big.desktop",
            "[Desktop Entry]\nExec=qv-big\nIcon=qv-small\n" + std::string(1 << 20, '#') + "\n");

    expect_colour(draw_bounded(ok), 128, 128, kBlue, "past a FIFO and /dev/zero");
    auto none = draw_bounded(big);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "no desktop entry starts " + big.string());
}

TEST_F(LinuxIconDrawerTest, RefusesIconFilesThatAreNoFilesOrTooLarge) {
    fs::path pics = root() / "pics";
    fs::create_directories(pics);
    // resize_file grows the file without writing its bytes. The file is one byte over
    // kMaxIconFileBytes on disk while holding no real data.
    auto sparse = [&](const fs::path& p, uintmax_t size) {
        std::ofstream(p).close();
        fs::resize_file(p, size);
        return p;
    };
    auto bytes = [&](const fs::path& p, const std::string& data) {
        std::ofstream(p, std::ios::binary) << data;
        return p;
    };
    auto link = [&](const fs::path& p, const fs::path& target) {
        fs::create_symlink(target, p);
        return p;
    };
    // The cases imply kMaxIconPixels lies between 2048 × 2048 = 4,194,304 and 2049 × 2048 =
    // 4,196,352, since at-cap draws and over does not.
    const std::string pixels = std::to_string(kMaxIconPixels);
    struct Case {
        std::string name;
        fs::path icon;
        std::string reason;  // empty: drawn
    };
    // over.png and at-cap.png are only named here and written just below. Each case's icon is
    // given as an absolute file path in its entry.
    const Case cases[] = {
        {"zero", link(pics / "zero.png", "/dev/zero"), "not a regular file"},
        {"zero-bare", link(pics / "zero", "/dev/zero"), "not a regular file"},
        {"fifo", fifo(pics / "fifo.png"), "not a regular file"},
        {"sparse", sparse(pics / "sparse.png", kMaxIconFileBytes + 1),
         "larger than " + std::to_string(kMaxIconFileBytes) + " bytes"},
        {"header", bytes(pics / "header.png", png_header_claiming(20000, 20000)),
         "the picture is 20000 x 20000 pixels, more than " + pixels + " are read"},
        {"over", pics / "over.png",
         "the picture is 2049 x 2048 pixels, more than " + pixels + " are read"},
        {"at-cap", pics / "at-cap.png", ""},
    };
    png(pics / "over.png", 2049, 2048, kRed);
    png(pics / "at-cap.png", 2048, 2048, kGreen);
    // All entries are written before any draw, so every lookup scans the full set of these entries
    // together.
    for (const Case& c : cases) {
        fs::path exe = executable(root() / "bin" / ("qv-" + c.name));
        desktop(share(), c.name + ".desktop",
                "[Desktop Entry]\nExec=qv-" + c.name + "\nIcon=" + c.icon.string() + "\n");
    }
    // Every case goes through draw_bounded, because the zero and fifo icons would block an
    // unguarded read.
    for (const Case& c : cases) {
        auto drawn = draw_bounded(root() / "bin" / ("qv-" + c.name));
        if (c.reason.empty()) {
            expect_colour(drawn, 128, 128, kGreen, c.name);
            continue;
        }
        ASSERT_FALSE(drawn.has_value()) << c.name;
        EXPECT_EQ(drawn.error(), "cannot load " + c.icon.string() + ": " + c.reason) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::platform
