// A scripted accessibility tree: windows, a focused element and each window's
// edits, combo boxes and documents, with a record of what the reader asked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/address_bar.h"

namespace quorvel::test {

struct FakeElement {
    std::string id;
    std::optional<uint32_t> pid;
    std::optional<std::string> value;
    std::optional<std::string> name;
};

struct FakeDesktopState {
    // None: the windows cannot be listed.
    std::optional<std::vector<FakeElement>> windows = std::vector<FakeElement>{};
    std::optional<FakeElement> focused;
    // Per window id and kind; a missing entry finds nothing, a none fails.
    std::map<std::pair<std::string, platform::ElementKind>, std::optional<std::vector<FakeElement>>>
        descendants;
};

inline const char* kind_name(platform::ElementKind kind) {
    switch (kind) {
        case platform::ElementKind::Edit:
            return "Edit";
        case platform::ElementKind::ComboBox:
            return "ComboBox";
        case platform::ElementKind::Document:
            return "Document";
    }
    return "?";
}

class FakeDesktop final : public platform::AddressBarSource {
  public:
    std::unique_ptr<platform::ElementTree> open_tree() override {
        ++opened;
        if (unreachable) return nullptr;
        return std::make_unique<Tree>(*this);
    }
    bool turn_accessibility_on() override {
        ++accessibility_asked;
        return true;
    }

    // Shows a browser window of `pid` whose address bar (an edit) holds `address`.
    void show_address(uint32_t pid, const std::string& address) {
        state = {};
        state.windows = std::vector<FakeElement>{{"browser", pid, std::nullopt, "Browser"}};
        state.descendants[{"browser", platform::ElementKind::Edit}] =
            std::vector<FakeElement>{{"omnibox", pid, address, "Address and search bar"}};
    }

    FakeDesktopState state;
    bool unreachable = false;
    int opened = 0;
    int accessibility_asked = 0;
    // "windows", "focused", "Edit in <window>", "value of <id>", "name of <id>", ...
    std::vector<std::string> asked;

  private:
    class Element final : public platform::UiElement {
      public:
        Element(FakeDesktop& desktop, FakeElement data)
            : desktop_(desktop), data_(std::move(data)) {}
        std::optional<uint32_t> process_id() override { return data_.pid; }
        std::optional<std::string> value() override {
            desktop_.asked.push_back("value of " + data_.id);
            return data_.value;
        }
        std::optional<std::string> name() override {
            desktop_.asked.push_back("name of " + data_.id);
            return data_.name;
        }
        const std::string& id() const { return data_.id; }

      private:
        FakeDesktop& desktop_;
        FakeElement data_;
    };

    class Tree final : public platform::ElementTree {
      public:
        explicit Tree(FakeDesktop& desktop) : desktop_(desktop) {}
        std::optional<platform::UiElements> top_level_windows() override {
            desktop_.asked.push_back("windows");
            if (!desktop_.state.windows) return std::nullopt;
            return elements(*desktop_.state.windows);
        }
        std::unique_ptr<platform::UiElement> focused_element() override {
            desktop_.asked.push_back("focused");
            if (!desktop_.state.focused) return nullptr;
            return std::make_unique<Element>(desktop_, *desktop_.state.focused);
        }
        std::optional<platform::UiElements> descendants(platform::UiElement& window,
                                                        platform::ElementKind kind) override {
            const std::string& id = static_cast<Element&>(window).id();
            desktop_.asked.push_back(std::string(kind_name(kind)) + " in " + id);
            auto found = desktop_.state.descendants.find({id, kind});
            if (found == desktop_.state.descendants.end()) return platform::UiElements{};
            if (!found->second) return std::nullopt;
            return elements(*found->second);
        }

      private:
        platform::UiElements elements(const std::vector<FakeElement>& list) {
            platform::UiElements out;
            for (const auto& e : list) out.push_back(std::make_unique<Element>(desktop_, e));
            return out;
        }
        FakeDesktop& desktop_;
    };
};

}  // namespace quorvel::test
