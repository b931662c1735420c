/*
 * Keeps one process-wide registry, guarded by one mutex, holding a shared standard-error sink,
 * every logger made so far, the extra sinks and the current levels. get() builds a module's logger
 * on first use from the shared sink plus the extra sinks, at the level the filter gives that
 * module. configure(), add_sink() and remove_sink() change the registry and also push the change
 * into every logger already made, so loggers made before and after a change end up alike.
 */
#include "common/log.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace quorvel::log {

namespace {

struct Registry {
    std::mutex mu;
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::vector<spdlog::sink_ptr> extra_sinks;
    spdlog::level::level_enum default_level = spdlog::level::info;
    std::map<std::string, spdlog::level::level_enum, std::less<>> module_levels;

    Registry() {
        // Timestamps are UTC to the millisecond with a literal Z; then comes the coloured level
        // padded to five characters, the logger's name and the message.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v", spdlog::pattern_time_type::utc));
    }

    // The transparent comparator lets a string_view be looked up without building a string; a
    // module with no entry of its own gets the default level.
    spdlog::level::level_enum level_for(std::string_view module) const {
        auto it = module_levels.find(module);
        return it != module_levels.end() ? it->second : default_level;
    }
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: threads may log at exit
    return *r;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
    if (word == "trace") return spdlog::level::trace;
    if (word == "debug") return spdlog::level::debug;
    if (word == "info") return spdlog::level::info;
    if (word == "warn" || word == "warning") return spdlog::level::warn;
    if (word == "error") return spdlog::level::err;
    if (word == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view module) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.loggers.find(module);
    if (it != r.loggers.end()) return it->second;
    std::vector<spdlog::sink_ptr> sinks{r.sink};
    sinks.insert(sinks.end(), r.extra_sinks.begin(), r.extra_sinks.end());
    auto logger = std::make_shared<spdlog::logger>(std::string(module), sinks.begin(), sinks.end());
    logger->set_level(r.level_for(module));
    r.loggers.emplace(std::string(module), logger);
    return logger;
}

void configure(std::string_view filter, std::string_view style) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    // Every call starts over from info and no module levels, so a filter replaces the previous one
    // instead of adding to it.
    r.default_level = spdlog::level::info;
    r.module_levels.clear();
    size_t start = 0;
    // Uses <= so that the text after the last comma is read too. For "warn,db=debug" the items are
    // "warn" and "db=debug", giving default warn and db at debug; empty items, as from a trailing
    // comma or an empty filter, are skipped.
    while (start <= filter.size()) {
        size_t comma = filter.find(',', start);
        if (comma == std::string_view::npos) comma = filter.size();
        std::string_view item = trim_ascii(filter.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                r.default_level = *level;
            } else {
                // A bare module name switches that module fully on.
                r.module_levels[std::string(item)] = spdlog::level::trace;
            }
        } else if (auto level = parse_level(trim_ascii(item.substr(eq + 1)))) {
            // Reached only when the text after '=' names a level, so an item like "db=loud"
            // changes nothing.
            r.module_levels[std::string(trim_ascii(item.substr(0, eq)))] = *level;
        }
    }
    if (style == "always") {
        r.sink->set_color_mode(spdlog::color_mode::always);
    } else if (style == "never") {
        r.sink->set_color_mode(spdlog::color_mode::never);
    } else {
        r.sink->set_color_mode(spdlog::color_mode::automatic);
    }
    // Existing loggers keep their old level until here, so a module dropped from the filter falls
    // back to the default now.
    for (auto& [name, logger] : r.loggers) logger->set_level(r.level_for(name));
}

void add_sink(const spdlog::sink_ptr& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.extra_sinks.push_back(sink);
    // Loggers made later pick the sink up from extra_sinks in get().
    for (auto& [name, logger] : r.loggers) logger->sinks().push_back(sink);
}

void remove_sink(const spdlog::sink_ptr& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    std::erase(r.extra_sinks, sink);
    for (auto& [name, logger] : r.loggers) std::erase(logger->sinks(), sink);
}

void configure_from_env() {
    const char* filter = std::getenv("QUORVEL_LOG");
    const char* style = std::getenv("QUORVEL_LOG_STYLE");
    // An unset variable counts as "info" or "auto"; a set but empty QUORVEL_LOG gives an empty
    // filter, which also leaves the default at info.
    configure(filter != nullptr ? filter : "info", style != nullptr ? style : "auto");
}

}  // namespace quorvel::log
