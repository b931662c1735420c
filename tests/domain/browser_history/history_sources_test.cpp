// Finding the browsers' history databases in fixture trees of both layouts.
#include <map>

#include "domain/browser_history/history_fixture.h"
#include "domain/browser_history/history_sources.h"

namespace quorvel::test {
namespace {

using domain::chromium_folder_label;
using domain::find_history_sources;
using domain::firefox_profile_label;
using domain::HistoryKind;
using domain::HistoryRoots;
using domain::HistorySource;

// Folders below the local application-data folder and the labels they get.
const std::map<std::string, std::string> kFolderLabels = {
    {"Chromium", "Chromium"},
    {"Alpha Browser", "Alpha"},
    {"Beta-Browser", "Beta"},
    {"my_browser-Data", "my browser"},
    {"--x__y", "x y"},
    {"Data", "Data"},
    {"-", ""},
};

TEST(HistoryLabels, ChromiumFolderNames) {
    for (const auto& [name, label] : kFolderLabels) {
        EXPECT_EQ(chromium_folder_label(name), label) << name;
    }
    struct Case {
        std::string name;
        std::string label;
    };
    const Case cases[] = {
        {"Browser", "Browser"},
        // "Data" goes first, then "Browser"; never the other way round.
        {"BraveBrowserData", "Brave"},
        {"DataBrowser", "Data"},
        // Case-sensitive byte comparisons.
        {"Stubbrowser", "Stubbrowser"},
        {"Yandex_data", "Yandex data"},
        // Only separators are rewritten; white space inside stays, outside is trimmed.
        {" a  b_-_c ", "a  b c"},
        {"x\xFF_y", "x\xEF\xBF\xBD y"},
    };
    for (const Case& c : cases) EXPECT_EQ(chromium_folder_label(c.name), c.label) << c.name;
}

TEST(HistoryLabels, FirefoxProfileNames) {
    EXPECT_EQ(firefox_profile_label("abcd1234.default-release"), "Firefox (default-release)");
    EXPECT_EQ(firefox_profile_label("nodot"), "Firefox (nodot)");
    EXPECT_EQ(firefox_profile_label("trailing."), "Firefox ()");
    EXPECT_EQ(firefox_profile_label("a.b.c"), "Firefox (b.c)");
}

class HistorySources : public HistoryTest {
  protected:
    HistoryRoots roots() const { return {local_, roaming_, app_data_, home_ / ".config", home_}; }
};

TEST_F(HistorySources, BothLayoutsInReadingOrder) {
    // Folders directly below the local folder, each with a default profile.
    const auto& labels = kFolderLabels;
    for (const auto& [folder, label] : labels) write_file(local_history(folder), "");
    // A vendor folder holding the product folder is two levels down: not searched.
    write_file(local_ / "Google" / "Chrome" / "User Data" / "Default" / "History", "");
    // Only the default profile counts, and a folder without it is skipped.
    write_file(local_ / "Other" / "User Data" / "Profile 1" / "History", "");
    write_file(local_ / "notes.txt", "");
    write_file(roaming_ / "Opera Software" / "Opera Stable" / "History", "");
    write_file(firefox_places("abcd.default-release"), "");
    write_file(firefox_places("nodot"), "");
    fs::create_directories(app_data_ / "Mozilla" / "Firefox" / "Profiles" / "empty.profile");
    write_file(home_ / ".config" / "google-chrome" / "Default" / "History", "");
    write_file(home_ / ".config" / "BraveSoftware" / "Brave-Browser" / "Default" / "History", "");
    write_file(home_ / ".config" / "opera" / "History", "");
    write_file(home_ / ".mozilla" / "firefox" / "x1y2.default" / "places.sqlite", "");

    // The folders are read in the order the listing gives them.
    std::vector<HistorySource> expected;
    for (const auto& entry : fs::directory_iterator(local_)) {
        auto it = labels.find(entry.path().filename().string());
        if (it == labels.end()) continue;
        expected.push_back(
            {it->second, local_history(it->first), "History", HistoryKind::Chromium});
    }
    ASSERT_EQ(expected.size(), labels.size());
    expected.push_back({"Opera", roaming_ / "Opera Software" / "Opera Stable" / "History",
                        "History", HistoryKind::Chromium});
    for (const auto& entry :
         fs::directory_iterator(app_data_ / "Mozilla" / "Firefox" / "Profiles")) {
        std::string name = entry.path().filename().string();
        if (name == "empty.profile") continue;
        expected.push_back(
            {firefox_profile_label(name), firefox_places(name), "places", HistoryKind::Firefox});
    }
    expected.push_back({"Chrome", home_ / ".config" / "google-chrome" / "Default" / "History",
                        "History", HistoryKind::Chromium});
    expected.push_back(
        {"Brave", home_ / ".config" / "BraveSoftware" / "Brave-Browser" / "Default" / "History",
         "History", HistoryKind::Chromium});
    expected.push_back(
        {"Opera", home_ / ".config" / "opera" / "History", "History", HistoryKind::Chromium});
    expected.push_back({"Firefox (default)",
                        home_ / ".mozilla" / "firefox" / "x1y2.default" / "places.sqlite", "places",
                        HistoryKind::Firefox});

    EXPECT_EQ(find_history_sources(roots()), expected);
}

TEST_F(HistorySources, SnapAndFlatpakBrowsersAreFoundBesideTheirOwnFolders) {
    struct Case {
        fs::path history;  // below the home folder
        std::string label;
        HistoryKind kind;
    };
    // In reading order: each browser's own folder, then its snap's, then its Flatpak app's.
    const Case cases[] = {
        {".var/app/com.google.Chrome/config/google-chrome/Default/History", "Chrome",
         HistoryKind::Chromium},
        {".config/chromium/Default/History", "Chromium", HistoryKind::Chromium},
        {"snap/chromium/common/chromium/Default/History", "Chromium", HistoryKind::Chromium},
        {".var/app/org.chromium.Chromium/config/chromium/Default/History", "Chromium",
         HistoryKind::Chromium},
        {".var/app/com.microsoft.Edge/config/microsoft-edge/Default/History", "Microsoft Edge",
         HistoryKind::Chromium},
        {"snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/History", "Brave",
         HistoryKind::Chromium},
        {".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/History", "Brave",
         HistoryKind::Chromium},
        {".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default/History", "Vivaldi",
         HistoryKind::Chromium},
        {"snap/opera/current/.config/opera/History", "Opera", HistoryKind::Chromium},
        {".var/app/com.opera.Opera/config/opera/History", "Opera", HistoryKind::Chromium},
        {"snap/firefox/common/.mozilla/firefox/s1.default/places.sqlite", "Firefox (default)",
         HistoryKind::Firefox},
        {".var/app/org.mozilla.firefox/.mozilla/firefox/f1.default-release/places.sqlite",
         "Firefox (default-release)", HistoryKind::Firefox},
        {".var/app/org.mozilla.firefox/config/mozilla/firefox/f2.work/places.sqlite",
         "Firefox (work)", HistoryKind::Firefox},
    };
    std::vector<HistorySource> expected;
    for (const Case& c : cases) {
        write_file(home_ / c.history, "");
        expected.push_back({c.label, home_ / c.history,
                            c.kind == HistoryKind::Firefox ? "places" : "History", c.kind});
    }
    // Another app's folder, or a snap's revision other than the current one, is not searched.
    write_file(home_ / ".var/app/org.example.Other/config/chromium/Default/History", "");
    write_file(home_ / "snap/brave/42/.config/BraveSoftware/Brave-Browser/Default/History", "");

    EXPECT_EQ(find_history_sources(roots()), expected);
}

TEST_F(HistorySources, LinksAreFollowed) {
    write_file(root_.path() / "elsewhere" / "User Data" / "Default" / "History", "");
    fs::create_directories(local_);
    fs::create_directory_symlink(root_.path() / "elsewhere", local_ / "Linked-Browser");
    // A dangling link is no history file.
    write_file(local_ / "Broken" / "User Data" / "Default" / "gone", "");
    fs::create_symlink(local_ / "Broken" / "User Data" / "Default" / "nowhere",
                       local_ / "Broken" / "User Data" / "Default" / "History");

    auto sources = find_history_sources({local_, {}, {}, {}, {}});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].label, "Linked");
}

TEST_F(HistorySources, OperaOnlyWhenTheLocalFolderWasListed) {
    write_file(roaming_ / "Opera Software" / "Opera Stable" / "History", "");
    auto labels = [](const std::vector<HistorySource>& sources) {
        std::vector<std::string> out;
        for (const auto& s : sources) out.push_back(s.label);
        return out;
    };
    using Labels = std::vector<std::string>;
    // No local folder at all, or one that cannot be listed: no Opera.
    EXPECT_EQ(labels(find_history_sources({{}, roaming_, {}, {}, {}})), Labels{});
    EXPECT_EQ(labels(find_history_sources({local_ / "missing", roaming_, {}, {}, {}})), Labels{});
    write_file(root_.path() / "a-file", "");
    EXPECT_EQ(labels(find_history_sources({root_.path() / "a-file", roaming_, {}, {}, {}})),
              Labels{});
    // An empty but listable one: Opera is looked for.
    fs::create_directories(local_);
    EXPECT_EQ(labels(find_history_sources({local_, roaming_, {}, {}, {}})), Labels{"Opera"});
    // The roaming folder is the platform's, not APPDATA: without one there is no Opera.
    EXPECT_EQ(labels(find_history_sources({local_, {}, roaming_, {}, {}})), Labels{});
}

TEST_F(HistorySources, RootsComeFromTheEnvironment) {
    auto roots = domain::history_roots_from_environment();
    EXPECT_FALSE(roots.local_app_data);
    EXPECT_FALSE(roots.app_data);
    // This platform has no roaming folder.
    EXPECT_FALSE(roots.roaming_app_data);
    EXPECT_EQ(roots.home, home_);
    EXPECT_EQ(roots.config_home, home_ / ".config");

    use_windows_layout();
    set_env("XDG_CONFIG_HOME", (root_.path() / "xdg").c_str());
    roots = domain::history_roots_from_environment();
    EXPECT_EQ(roots.local_app_data, local_);
    EXPECT_EQ(roots.app_data, app_data_);
    EXPECT_EQ(roots.config_home, root_.path() / "xdg");

    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    set_env("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(domain::history_roots_from_environment().config_home, home_ / ".config");
    set_env("HOME", nullptr);
    roots = domain::history_roots_from_environment();
    EXPECT_FALSE(roots.home);
    EXPECT_FALSE(roots.config_home);
}

TEST_F(HistorySources, FirefoxProfilesNeedAListableProfilesFolder) {
    // "Profiles" as a file: nothing, and no error either.
    write_file(app_data_ / "Mozilla" / "Firefox" / "Profiles", "");
    EXPECT_TRUE(find_history_sources({{}, {}, app_data_, {}, {}}).empty());
    fs::remove(app_data_ / "Mozilla" / "Firefox" / "Profiles");
    // places.sqlite is looked for in folders only.
    write_file(app_data_ / "Mozilla" / "Firefox" / "Profiles" / "stray.file", "");
    write_file(firefox_places("p.one"), "");
    auto sources = find_history_sources({{}, {}, app_data_, {}, {}});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].label, "Firefox (one)");
    EXPECT_EQ(sources[0].stem, "places");
}

}  // namespace
}  // namespace quorvel::test
