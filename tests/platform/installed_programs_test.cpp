// Several desktop entries of one program make one installed program, named by
// the entry that starts it most plainly.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "domain/installed_apps/installed_apps.h"
#include "platform/installed_programs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace one_program_test {

namespace fs = std::filesystem;

// Written in binary mode so entry bodies keep exactly the newlines given.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Where an entry lies: the user's data folder or the first or second system one.
enum class Folder { User, System1, System2 };

// One desktop entry to lay out: its folder, its id path under applications, and the lines that
// follow the shared header.
struct Entry {
    Folder folder;
    std::string id_path;
    std::string body;  // after "[Desktop Entry]\nType=Application\n"
};

// One scenario: the entries to lay out and the programs expected back.
struct Case {
    std::string what;
    std::vector<Entry> entries;
    // display name and program file name (empty: none found), in list order
    std::vector<std::pair<std::string, std::string>> programs;
};

class OnePerProgramTest : public ::testing::Test {
  protected:
    // The temp path is made canonical so expected paths built from bin_ contain no symlinked
    // folder. foot-link is a link that must resolve to foot.
    void SetUp() override {
        root_ = fs::canonical(dir_.path());
        bin_ = root_ / "bin";
        for (const char* name : {"foot", "other"}) {
            write_text(bin_ / name, "#!/bin/sh\n");
            ::chmod((bin_ / name).c_str(), 0755);
        }
        fs::create_symlink(bin_ / "foot", bin_ / "foot-link");
    }

    fs::path folder(Folder f) const {
        switch (f) {
            case Folder::User:
                return root_ / "home-data";
            case Folder::System1:
                return root_ / "sys1";
            case Folder::System2:
                return root_ / "sys2";
        }
        // Reached only for a value outside the three enumerators.
        return {};
    }

    // Lays out exactly `entries` and reads them back through `read`, with the
    // fixture's folders as the session's.
    template <typename Read>
    auto read_with(const std::vector<Entry>& entries, Read read) {
        // All three folders are cleared before each call, so entries from an earlier case never
        // leak into the next.
        for (Folder f : {Folder::User, Folder::System1, Folder::System2}) fs::remove_all(folder(f));
        for (const Entry& e : entries) {
            write_text(folder(e.folder) / "applications" / e.id_path,
                       "[Desktop Entry]\nType=Application\n" + e.body);
        }
        // The ScopedEnv guards live until read_with returns, so read() runs with these folders and
        // PATH. The previous values come back afterwards.
        test::ScopedEnv home("XDG_DATA_HOME", folder(Folder::User).c_str());
        std::string dirs =
            folder(Folder::System1).string() + ":" + folder(Folder::System2).string();
        test::ScopedEnv data_dirs("XDG_DATA_DIRS", dirs.c_str());
        test::ScopedEnv path("PATH", bin_.c_str());
        return read();
    }

    std::vector<InstalledProgram> scan(const std::vector<Entry>& entries) {
        // A new reader is made on each call, so nothing is carried over from an earlier case.
        return read_with(entries, [] { return make_installed_programs()->programs(); });
    }

    std::string exe(const std::string& name) const {
        // An empty name gives an empty path, the value expected when an entry starts no program
        // found.
        return name.empty() ? "" : (bin_ / name).string();
    }

    test::TempDir dir_;
    fs::path root_;
    fs::path bin_;
};

TEST_F(OnePerProgramTest, EntriesOfOneProgramAreOneProgramUnderThePlainestEntrysName) {
    // Each case lists entries that start foot in different ways. The expected name comes from the
    // entry with the fewest extra words; unmatched entries keep their own rows in id order.
    const Case cases[] = {
        {"a server mode beside the plain entry",
         {{Folder::System1, "foot.desktop", "Name=Foot\nExec=foot\n"},
          {Folder::System1, "footserver.desktop", "Name=Foot Server\nExec=foot --server\n"}},
         {{"Foot", "foot"}}},
        {"the plain entry's id sorts last and it lies in a later folder",
         {{Folder::System1, "a-server.desktop", "Name=Foot Server\nExec=foot --server %U\n"},
          {Folder::System2, "z-foot.desktop", "Name=Foot\nExec=foot %U\n"}},
         {{"Foot", "foot"}}},
        {"an option outweighs a plain argument",
         {{Folder::System1, "a.desktop", "Name=New Window\nExec=foot --new-window\n"},
          {Folder::System1, "b.desktop", "Name=Foot Here\nExec=foot ~\n"}},
         {{"Foot Here", "foot"}}},
        {"an env prefix and a link to the program are words, the program the same",
         {{Folder::System1, "a.desktop", "Name=Foot Wayland\nExec=env A=1 foot\n"},
          {Folder::System1, "b.desktop", "Name=Foot Linked\nExec=foot-link %F\n"},
          {Folder::User, "c.desktop", "Name=Foot Path\nExec=\"" + exe("foot") + "\" --x\n"}},
         {{"Foot Linked", "foot"}}},
        {"an entry without a name only when none has one",
         {{Folder::System1, "foot.desktop", "Exec=foot\n"},
          {Folder::System1, "footserver.desktop", "Name=Foot Server\nExec=foot --server\n"}},
         {{"Foot Server", "foot"}}},
        {"a tie goes to the first file id, whichever folder holds it",
         {{Folder::System1, "zz.desktop", "Name=Zed\nExec=foot\n"},
          {Folder::User, "aa.desktop", "Name=Ay\nExec=foot\n"}},
         {{"Ay", "foot"}}},
        {"other programs and entries that start nothing stay apart, in place",
         {{Folder::System1, "broken.desktop", "Name=Broken\nExec=/nonexistent/prog\n"},
          {Folder::System1, "foot-server.desktop", "Name=Foot Server\nExec=foot --server\n"},
          {Folder::System1, "gone.desktop", "Name=Gone\nExec=/nonexistent/prog\n"},
          {Folder::System1, "other.desktop", "Name=Other\nExec=other\n"},
          {Folder::User, "foot.desktop", "Name=Foot\nX-Acme-Vendor=Acme\nExec=foot\n"}},
         {{"Broken", ""}, {"Foot", "foot"}, {"Gone", ""}, {"Other", "other"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        // The program's path is read from icon_path and compared against the exe path.
        for (const InstalledProgram& p : scan(c.entries)) {
            got.emplace_back(p.display_name, p.icon_path);
        }
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto& [name, program] : c.programs) want.emplace_back(name, exe(program));
        EXPECT_EQ(got, want) << c.what;
    }
}

// The program takes all of the chosen entry: its publisher comes along with its
// name, and the scan the Apps page reads lists it once.
TEST_F(OnePerProgramTest, TheScanListsTheProgramOnceWithItsPlainEntry) {
    const std::vector<Entry> foot = {
        {Folder::System1, "foot.desktop", "Name=Foot\nX-Dnkl-Vendor=Dnkl\nExec=foot\n"},
        {Folder::System1, "footserver.desktop",
         "Name=Foot Server\nX-Other-Vendor=Someone\nExec=foot --server\n"},
    };
    std::string bin = bin_.string();
    // The whole chosen entry is expected: name Foot and publisher Dnkl from foot.desktop, not
    // Someone from the server entry. bin_ is also expected as the third field.
    EXPECT_EQ(scan(foot), (std::vector<InstalledProgram>{{"Foot", "Dnkl", bin, exe("foot")}}));
    // The domain scan is read through the same fixture, so the Apps list is expected to show the
    // program once, with the same values.
    auto apps =
        read_with(foot, [] { return domain::scan_installed_apps(*make_installed_programs()); });
    EXPECT_EQ(apps, (std::vector<domain::InstalledApp>{{"Foot", "Dnkl", bin, exe("foot")}}));
}

}  // namespace one_program_test
}  // namespace quorvel::platform
