// Named loggers, one per module, writing to standard error.
//
// QUORVEL_LOG sets the filter: a default level ("info" when unset) and/or
// per-module levels, e.g. "warn,db=debug". QUORVEL_LOG_STYLE sets colours:
// "auto" (default), "always" or "never".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace quorvel::log {

// The logger of a module; cheap after the first call. Safe before configure().
std::shared_ptr<spdlog::logger> get(std::string_view module);

// Applies a filter and style to every logger, present and future.
void configure(std::string_view filter, std::string_view style);
// configure() from QUORVEL_LOG and QUORVEL_LOG_STYLE.
void configure_from_env();

// Adds or removes an extra destination for every logger (tests read lines back this way).
void add_sink(const spdlog::sink_ptr& sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace quorvel::log
