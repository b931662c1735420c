/*
 * Checks that the Linux file probe finds an existing file even when it is asked with different
 * letter case, and that it reports missing, Windows-style, network and empty paths as NotFound.
 */
#include "platform/file_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

TEST(LinuxFileProbeTest, TellsPresentGoneAndUnusablePathsApart) {
    test::TempDir dir;
    // The folder and file names carry capitals, so the lower-cased path below cannot match them by
    // exact spelling.
    std::filesystem::create_directories(dir.path() / "Program Files" / "Code");
    std::string exe = (dir.path() / "Program Files" / "Code" / "Code.EXE").string();
    std::ofstream(exe) << "x";
    auto made = make_file_probe();
    FileProbe& probe = *made;
    struct Case {
        std::string path;
        PathState state;
    };
    const Case cases[] = {
        {exe, PathState::Exists},
        // Stored program paths are lower-cased; the real one has capitals.
        {to_lower_ascii(exe), PathState::Exists},
        {(dir.path() / "program files" / "code" / "gone.exe").string(), PathState::NotFound},
        {exe + "/below-a-file", PathState::NotFound},
        {"c:\\program files\\code\\code.exe", PathState::NotFound},
        {"\\\\server\\share\\app.exe", PathState::NotFound},
        {"", PathState::NotFound},
    };
    // The path is streamed with each check so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(probe.probe(c.path).state, c.state) << c.path;
}

}  // namespace
}  // namespace quorvel::platform
