/*
 * Makes a uniquely named folder with mkdtemp, throwing on failure, and removes it recursively on
 * destruction, ignoring errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace quorvel::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace quorvel::test
