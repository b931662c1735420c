// A scripted file probe: answers what the test set for each path, and a default
// for the rest; remembers every path it was asked about.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_probe.h"

namespace quorvel::test {

class FakeFileProbe final : public platform::FileProbe {
  public:
    explicit FakeFileProbe(platform::PathState unscripted = platform::PathState::NotFound)
        : unscripted_(unscripted) {}

    void set(std::string path, platform::PathState state, std::string detail = {}) {
        answers_[std::move(path)] = platform::PathProbe{state, std::move(detail)};
    }

    platform::PathProbe probe(std::string_view path) override {
        asked.emplace_back(path);
        auto it = answers_.find(std::string(path));
        if (it != answers_.end()) return it->second;
        return platform::PathProbe{unscripted_, {}};
    }

    std::vector<std::string> asked;

  private:
    platform::PathState unscripted_;
    std::map<std::string, platform::PathProbe> answers_;
};

}  // namespace quorvel::test
