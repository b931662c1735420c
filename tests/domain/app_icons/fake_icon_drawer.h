// A drawer that knows a few paths: each draws as one solid colour, anything
// else fails. Records every path it was asked for.
#pragma once

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/image.h"
#include "platform/icons.h"

namespace quorvel::test {

// One colour as red, green, blue and alpha bytes, used to fill a whole drawing.
struct Rgba {
    uint8_t r, g, b, a;
};

class FakeIconDrawer final : public platform::IconDrawer {
  public:
    // The path is recorded before the throw and the lookup, so calls() also lists draws that
    // failed or threw; a painted path yields a kIconDrawSize square filled with its colour.
    Result<RgbaImage, std::string> draw(std::string_view exe_path) override {
        std::lock_guard lock(mu_);
        calls_.emplace_back(exe_path);
        if (throw_text_) throw std::runtime_error(*throw_text_);
        auto it = colours_.find(std::string(exe_path));
        if (it == colours_.end()) return std::string("no icon in this file");
        const Rgba& c = it->second;
        return RgbaImage::filled(platform::kIconDrawSize, platform::kIconDrawSize, c.r, c.g, c.b,
                                 c.a);
    }

    // Painting a path again replaces its colour.
    void paint(const std::string& path, Rgba colour) {
        std::lock_guard lock(mu_);
        colours_[path] = colour;
    }
    void throw_on_draw(std::string text) {
        std::lock_guard lock(mu_);
        throw_text_ = std::move(text);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    void forget_calls() {
        std::lock_guard lock(mu_);
        calls_.clear();
    }

  private:
    // Mutable so that the const calls() can still lock it.
    mutable std::mutex mu_;
    std::map<std::string, Rgba> colours_;
    std::vector<std::string> calls_;
    // When set, every later draw throws with this text.
    std::optional<std::string> throw_text_;
};

}  // namespace quorvel::test
