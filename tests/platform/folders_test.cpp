// Private folders in places where anyone may make names (the temporary
// folder): made with mode 0700 when missing, and nothing planted there taken.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolderTest, MakesOrAcceptsOnlyAFolderOfOursThatOnlyWeCanEnter) {
    test::TempDir dir;
    fs::path folder = dir.path() / "private";
    fs::path elsewhere = dir.path() / "elsewhere";
    struct Case {
        std::string name;
        std::function<void()> plant;
        bool usable;
        // The state the folder's name must be left in.
        std::function<bool()> after;
    };
    // Uses lstat so that a link reports its own mode, not its target's; any failure gives 0, which
    // no case expects.
    auto mode_of = [&](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    // Works like mode_of but returns the owner, and 0 when lstat fails.
    auto owner_of = [&](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : 0u;
    };
    // A folder is usable only when it is missing or is already ours with exactly 0700. Every other
    // case must be refused and left as planted; for example, the 0711 folder keeps 0711 instead of
    // being tightened.
    const Case cases[] = {
        {"missing", [] {}, true,
         [&] { return fs::is_directory(folder) && mode_of(folder) == 0700; }},
        {"ours, 0700",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all);
         },
         true, [&] { return mode_of(folder) == 0700; }},
        {"a link to a private folder of ours",
         [&] {
             // The target is private and ours, so only the link itself can make this case fail;
             // is_empty afterwards shows that nothing was made through the link.
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, folder);
         },
         false, [&] { return fs::is_symlink(folder) && fs::is_empty(elsewhere); }},
        {"another user's, 0700",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all);
             // Changing ownership needs the right to do so; uid and gid 65534 only have to differ
             // from the test's own.
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         false, [&] { return owner_of(folder) == 65534 && mode_of(folder) == 0700; }},
        {"ours, others may enter",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder,
                             fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         },
         false, [&] { return mode_of(folder) == 0711; }},
        {"a file", [&] { std::ofstream(folder) << "x"; }, false,
         [&] { return fs::is_regular_file(folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared first, so each case plants on empty ground whatever the case
        // before it left behind.
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        c.plant();
        auto made = ensure_private_folder(folder.string());
        EXPECT_EQ(made.has_value(), c.usable) << (made ? "" : made.error().message());
        if (!made) {
            // A refusal must name the folder in its message.
            EXPECT_NE(made.error().message().find(folder.string()), std::string::npos);
        }
        EXPECT_TRUE(c.after());
    }

    // A missing parent is not made.
    auto deep = ensure_private_folder((dir.path() / "no" / "such").string());
    // Only the last part of the path may be made: with the parent no missing, the call fails and
    // creates neither folder.
    EXPECT_FALSE(deep.has_value());
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

// XDG_CACHE_HOME counts only when it is set to an absolute path. Unset, empty or relative values
// all fall back to HOME plus .cache, which here gives /home/someone/.cache.
TEST(UserCacheDirTest, FollowsTheBaseDirectoryRules) {
    test::ScopedEnv home("HOME", "/home/someone");
    struct Case {
        const char* xdg_cache_home;
        std::string folder;
    };
    const Case cases[] = {
        {"/var/cache/someone", "/var/cache/someone"},
        {nullptr, "/home/someone/.cache"},
        {"", "/home/someone/.cache"},
        {"relative", "/home/someone/.cache"},
    };
    for (const Case& c : cases) {
        // Built inside the loop, so each case sets its own value; a null value stands for an unset
        // variable.
        test::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg_cache_home);
        EXPECT_EQ(user_cache_dir(), c.folder) << (c.xdg_cache_home ? c.xdg_cache_home : "unset");
    }
}

}  // namespace
}  // namespace quorvel::platform
