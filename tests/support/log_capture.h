// Collects the log lines written while it lives: "level message", one per line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "common/log.h"

namespace quorvel::test {

class LogCapture {
  public:
    // Adding the sink here and removing it in the destructor bounds the capture to this object's
    // lifetime.
    LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
    ~LogCapture() { log::remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy taken under lines_mu, so callers can iterate while logging threads keep
    // appending.
    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->lines_mu);
        return sink_->lines;
    }
    // Whether some line holds `text`.
    bool contains(const std::string& text) const {
        for (const auto& l : lines()) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

  private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex lines_mu;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mu);
            // Each line is the level name, a space and the raw payload, without the logger's
            // formatting pattern.
            lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                            std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace quorvel::test
