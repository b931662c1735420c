// The Linux drawer on a fixture desktop: desktop entries and icon files in
// temporary XDG folders.
#include "platform/icons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kRed{220, 0, 0};
constexpr Colour kBlue{0, 0, 220};
constexpr Colour kGreen{0, 160, 0};

class LinuxIconDrawerTest : public ::testing::Test {
  protected:
    LinuxIconDrawerTest()
        : home_env_("HOME", (root() / "home").c_str()),
          data_home_env_("XDG_DATA_HOME", (root() / "home" / ".local" / "share").c_str()),
          data_dirs_env_("XDG_DATA_DIRS", (root() / "share").c_str()),
          path_env_("PATH", (root() / "bin").c_str()) {
        fs::create_directories(root() / "bin");
    }

    fs::path root() const { return dir_.path(); }
    fs::path share() const { return root() / "share"; }

    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void png(const fs::path& p, uint32_t w, uint32_t h, Colour c) {
        fs::create_directories(p.parent_path());
        auto bytes = encode_png(RgbaImage::filled(w, h, c.r, c.g, c.b, 255));
        ASSERT_TRUE(bytes.has_value());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()),
                   static_cast<std::streamsize>(bytes->size()));
    }
    fs::path executable(const fs::path& p) {
        write(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    void desktop(const fs::path& folder, const std::string& id, const std::string& body) {
        write(folder / "applications" / id, body);
    }

    static void expect_colour(const Result<RgbaImage, std::string>& drawn, uint32_t x, uint32_t y,
                              Colour c, const std::string& what) {
        ASSERT_TRUE(drawn.has_value()) << what << ": " << drawn.error();
        ASSERT_EQ(drawn->width, kIconDrawSize) << what;
        ASSERT_EQ(drawn->height, kIconDrawSize) << what;
        ASSERT_TRUE(drawn->well_formed()) << what;
        const uint8_t* p = drawn->at(x, y);
        EXPECT_NEAR(p[0], c.r, 2) << what;
        EXPECT_NEAR(p[1], c.g, 2) << what;
        EXPECT_NEAR(p[2], c.b, 2) << what;
        EXPECT_EQ(p[3], 255) << what;
    }

    test::TempDir dir_;
    test::ScopedEnv home_env_;
    test::ScopedEnv data_home_env_;
    test::ScopedEnv data_dirs_env_;
    test::ScopedEnv path_env_;
    std::unique_ptr<IconDrawer> drawer_ = make_icon_drawer();
};

TEST_F(LinuxIconDrawerTest, DrawsTheIconTheProgramsDesktopEntryNames) {
    // Found on $PATH; its theme icon comes in two sizes and the larger wins.
    fs::path onpath = executable(root() / "bin" / "qv-fixture-onpath");
    desktop(share(), "a-other.desktop",
            "[Desktop Entry]\nType=Application\nExec=/nowhere/qv-other\nIcon=qv-other\n");
    desktop(share(), "onpath.desktop",
            "[Desktop Entry]\nType=Application\nName=On path\nExec=qv-fixture-onpath %U\n"
            "Icon=qv-fixture-onpath\n\n[Desktop Action new]\nExec=/elsewhere\nIcon=nothing\n");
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

    expect_colour(drawer_->draw(onpath.string()), 128, 128, kBlue, "on PATH");
    auto wide = drawer_->draw(spaced.string());
    expect_colour(wide, 128, 128, kGreen, "quoted, behind env");
    if (wide) {
        EXPECT_EQ(wide->at(128, 10)[3], 0) << "above the fitted picture stays transparent";
    }
    expect_colour(drawer_->draw(real.string()), 128, 128, kGreen, "through a link");
}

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

TEST_F(LinuxIconDrawerTest, AVectorIconComesBeforeBitmaps) {
    fs::path exe = executable(root() / "bin" / "qv-vector");
    desktop(share(), "vector.desktop", "[Desktop Entry]\nExec=qv-vector\nIcon=qv-vector\n");
    png(share() / "icons" / "hicolor" / "256x256" / "apps" / "qv-vector.png", 256, 256, kRed);
    write(share() / "icons" / "hicolor" / "scalable" / "apps" / "qv-vector.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
          "<rect width='16' height='16' fill='#00a000'/></svg>");
    expect_colour(drawer_->draw(exe.string()), 128, 128, kGreen, "svg");
}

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
        EXPECT_EQ(drawn.error().substr(0, c.message.size()), c.message);
    }
}

}  // namespace
}  // namespace quorvel::platform
