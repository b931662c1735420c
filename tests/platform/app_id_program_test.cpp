// The program behind a Wayland app id, found through desktop entries in a
// user's and a system's applications folder of a test's own.
#include "platform/linux/app_id_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class AppIdProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = dir_.path() / "bin";
        fs::create_directories(bin_);
        for (const char* name : {"editor", "viewer", "tool", "other", "shown", "sys-only"}) {
            program(name);
        }
    }

    // An executable of that name on the test's PATH; its path as the lookup gives it.
    std::string program(const std::string& name) {
        fs::path path = bin_ / name;
        if (!fs::exists(path)) {
            std::ofstream(path) << "#!/bin/sh\n";
            fs::permissions(path, fs::perms::owner_all);
        }
        return fs::canonical(path).string();
    }

    void entry(const std::string& apps, const std::string& relative, const std::string& body) {
        fs::path path = dir_.path() / apps / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\n" << body;
    }

    std::vector<std::string> dirs() const {
        return {(dir_.path() / "user").string(), (dir_.path() / "system").string()};
    }

    test::TempDir dir_;
    fs::path bin_;
};

TEST_F(AppIdProgramTest, FindsTheProgramByFileIdThenStartupWmClassThenWithCaseSetAside) {
    const std::string app = "Type=Application\n";
    entry("system", "org.example.Editor.desktop", app + "Exec=editor %U\n");
    entry("system", "org/example-viewer.desktop", app + "Exec=env LANG=C GDK_BACKEND=x11 viewer\n");
    entry("system", "tool-launcher.desktop",
          app + "Exec=\"tool\" --new-window\nStartupWMClass=ToolWin\n");
    entry("system", "tool-lower.desktop", app + "Exec=other\nStartupWMClass=toolwin\n");
    entry("system", "lowercase.desktop", app + "Exec=shown\n");
    entry("system", "hidden.desktop", app + "Exec=editor\n");
    entry("user", "hidden.desktop", app + "Exec=editor\nHidden=true\n");
    entry("system", "overridden.desktop", app + "Exec=editor\n");
    entry("user", "overridden.desktop", app + "Exec=" + program("other") + "\n");
    entry("system", "link.desktop", "Type=Link\nURL=https://example.com\nExec=editor\n");
    entry("system", "gone.desktop", app + "Exec=not-installed\n");
    entry("system", "nodisplay.desktop", app + "Exec=shown\nNoDisplay=true\n");
    entry("system", "sys.desktop", app + "Exec=" + program("sys-only") + " --flag\n");

    const std::map<std::string, std::optional<std::string>> cases = {
        // the file id, its Exec with a field code resolved through PATH
        {"org.example.Editor", program("editor")},
        // a subfolder's entry: its file id joins the folders with '-'; an env prefix is looked
        // through
        {"org-example-viewer", program("viewer")},
        // no such file id: the entry that names the class, not the one that differs in case
        {"ToolWin", program("tool")},
        {"toolwin", program("other")},
        // case set aside only when nothing matches exactly
        {"LowerCase", program("shown")},
        {"TOOLWIN2", std::nullopt},
        // the user's entry hides the system's, even when it hides itself
        {"hidden", std::nullopt},
        {"overridden", program("other")},
        // entries that start no program of ours
        {"link", std::nullopt},
        {"gone", std::nullopt},
        // NoDisplay still names the program behind the window
        {"nodisplay", program("shown")},
        // an absolute Exec with arguments
        {"sys", program("sys-only")},
        {"missing", std::nullopt},
        {"", std::nullopt},
        {"../system/sys", std::nullopt},
    };
    for (const auto& [app_id, expected] : cases) {
        SCOPED_TRACE(app_id);
        EXPECT_EQ(program_of_app_id(app_id, dirs(), bin_.string()), expected);
    }
}

TEST_F(AppIdProgramTest, MissingFoldersFindNothing) {
    EXPECT_EQ(program_of_app_id("editor", {(dir_.path() / "none").string()}, bin_.string()),
              std::nullopt);
    EXPECT_EQ(program_of_app_id("editor", {}, bin_.string()), std::nullopt);
}

TEST(ApplicationDirsTest, TheUsersFolderComesFirst) {
    auto with = [](std::map<std::string, std::string> vars) {
        return application_dirs([vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
    };
    auto dirs = with({{"XDG_DATA_HOME", "/data/home"}, {"HOME", "/home/u"}});
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], "/data/home/applications");
    EXPECT_TRUE(dirs[1].ends_with("/applications"));
    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    EXPECT_EQ(with({{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}).at(0),
              "/home/u/.local/share/applications");
    EXPECT_EQ(with({}).size(), dirs.size() - 1);
}

}  // namespace
}  // namespace quorvel::platform
