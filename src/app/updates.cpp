/*
 * Backs the Settings page's two update commands: a check that always answers an UpdateCheck
 * record, and an install that fails with an AppError. Both get an updater through make_updater,
 * which prefers the environment's factory over the compiled-in configuration, and ask it for an
 * offered update. The install runs its own check and hands that offer to download_and_install. It
 * reports each downloaded chunk and the finish to the page as events, and emit failures are
 * swallowed so they cannot stop the install.
 */
#include "app/updates.h"

#include <fmt/format.h>

#include "app/config.h"

namespace quorvel::app {

namespace {

// Every answer without an offer carries the running version, leaves latest_version and notes null,
// and puts only the reason in message.
UpdateCheck not_available(std::string message) {
    return UpdateCheck{false, std::string(kVersion), std::nullopt, std::nullopt,
                       std::move(message)};
}

// The page may have gone away; the install goes on regardless.
void emit_ignoring_failure(CommandEnv& env, std::string_view event, const Json& payload) {
    // With no emitter set, progress is simply not reported.
    if (!env.emit) return;
    // The catch-all also stops exceptions thrown by the emitter, so none escapes into the
    // updater's chunk or finish callback.
    try {
        (void)env.emit(event, payload);
    } catch (...) {
    }
}

// env.updater, when set, is a factory called anew on each use; otherwise the system updater
// factory is built from the compiled-in configuration and called at once.
Result<std::unique_ptr<shell::AppUpdater>> make_updater(const CommandEnv& env) {
    return env.updater ? env.updater() : shell::system_updater(default_updater_config())();
}

}  // namespace

shell::UpdaterConfig default_updater_config() {
    shell::UpdaterConfig config;
    config.endpoints = {std::string(kUpdaterEndpoint)};
    config.pubkey = std::string(kUpdaterPubkey);
    config.install_mode = std::string(kUpdaterInstallMode);
    config.current_version = std::string(kVersion);
    // Reads as the package name, a slash, then the version.
    config.user_agent = fmt::format("{}/{}", kPackageName, kVersion);
    return config;
}

Json to_json(const UpdateCheck& check) {
    return Json{{"available", check.available},
                {"current_version", check.current_version},
                {"latest_version", json_or_null(check.latest_version)},
                {"notes", json_or_null(check.notes)},
                {"message", check.message}};
}

Json to_json(const UpdateProgress& progress) {
    return Json{{"downloaded", progress.downloaded}, {"total", json_or_null(progress.total)}};
}

UpdateCheck check_for_update(CommandEnv& env) {
    auto updater = make_updater(env);
    if (!updater) {
        return not_available(fmt::format("Updater not configured: {}", updater.error().message()));
    }
    auto outcome = (*updater)->check();
    if (!outcome) {
        return not_available(
            fmt::format("Couldn't check for updates: {}", outcome.error().message()));
    }
    // The check worked but nothing is offered.
    if (!*outcome) return not_available("You're up to date.");
    const shell::OfferedUpdate& update = **outcome;
    return UpdateCheck{true, std::string(kVersion), update.version, update.notes,
                       "Update available"};
}

Result<void> install_update(CommandEnv& env) {
    auto updater = make_updater(env);
    if (!updater) {
        return AppError::internal(
            fmt::format("updater is not configured: {}", updater.error().message()));
    }
    // A fresh check: nothing of an earlier check_for_update is reused.
    auto outcome = (*updater)->check();
    if (!outcome) {
        return AppError::internal(
            fmt::format("could not check for updates: {}", outcome.error().message()));
    }
    if (!*outcome) return AppError::not_found("there is no update to install");

    UpdateProgress progress;  // this call's counters only
    // Only the first announced length is kept, so total stays fixed once known. Example: chunks of
    // 4096 then 2048 bytes with 8192 announced emit downloaded 4096 then 6144, with total 8192
    // both times.
    auto on_chunk = [&](uint64_t length, std::optional<uint64_t> announced) {
        progress.downloaded += length;
        if (!progress.total) progress.total = announced;
        emit_ignoring_failure(env, kUpdateProgressEvent, to_json(progress));
    };
    auto on_finish = [&] { emit_ignoring_failure(env, kUpdateDownloadedEvent, Json(nullptr)); };
    auto installed = (*updater)->download_and_install(**outcome, on_chunk, on_finish);
    if (!installed) {
        return AppError::internal(
            fmt::format("could not install the update: {}", installed.error().message()));
    }
    return {};
}

}  // namespace quorvel::app
