// One command of the table: its name, its argument keys, and a handler that
// decodes the arguments by the body's parameter types, runs the body and
// encodes its answer. Area files build their entries with `command<&fn>(...)`.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/result_shape.h"
#include "app/state.h"
#include "common/error.h"
#include "common/json.h"
#include "common/json_value.h"
#include "common/result.h"
#include "db/database.h"
#include "platform/facilities.h"
#include "shell/shell.h"

namespace quorvel::shell {
struct AppContext;
}  // namespace quorvel::shell

namespace quorvel::app {

class Services;

using shell::CommandCall;
using shell::CommandReply;
using shell::ReplyFn;

// Platform and shell facilities the command bodies reach; later parts add theirs.
struct CommandEnv {
    AppState& state;
    platform::Facilities& platform;
    // The background services and their state; always there. A test gives its
    // own, holding only the services it builds.
    Services& services;
    // Sends an app-wide event to the page; false when it could not be sent.
    // Empty until the shell is up (and in tests that do not listen).
    std::function<bool(std::string_view event, const Json& payload)> emit = {};
    // The desktop shell and the context it runs with; null until the shell is up.
    shell::Shell* shell = nullptr;
    const shell::AppContext* context = nullptr;
    // Builds the updater for each update command; empty: the compiled-in one.
    shell::MakeUpdater updater = {};
};

// ---- argument decoding ----

// The shell's own rejection of an argument (not an AppError).
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason);
// "invalid type: floating point `5.0`, expected i64" and the like.
std::string invalid_type_reason(const Json& found, std::string_view expected);

// Why an argument was refused; an empty reason means the key was absent.
struct ArgError {
    std::string reason;
};

// Decoding of one argument type; `value` is null when the key is absent.
// Specialised for every type a body may take.
template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static constexpr std::string_view kTypeName = "text";
    static Result<std::string, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<int64_t> {
    static constexpr std::string_view kTypeName = "integer";
    static Result<int64_t, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<bool> {
    static constexpr std::string_view kTypeName = "boolean";
    static Result<bool, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<std::vector<std::string>> {
    static constexpr std::string_view kTypeName = "list of texts";
    static Result<std::vector<std::string>, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<std::optional<std::string>> {
    static constexpr std::string_view kTypeName = "optional text";
    static Result<std::optional<std::string>, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<std::optional<int64_t>> {
    static constexpr std::string_view kTypeName = "optional integer";
    static Result<std::optional<int64_t>, ArgError> decode(const Json* value);
};
template <>
struct ArgDecoder<std::optional<bool>> {
    static constexpr std::string_view kTypeName = "optional boolean";
    static Result<std::optional<bool>, ArgError> decode(const Json* value);
};

// ---- the handler signature every entry shares ----

// Where a call's body runs.
//   Main:    on the caller's thread, the shell's event loop, in arrival order;
//            for bodies that only touch the database and memory.
//   Worker:  on the dispatcher's pool, answering from there, so that files,
//            other processes and helper programs never hold the event loop.
//   Ordered: on the pool too, one at a time in arrival order, for bodies that
//            change the same outside state (the hosts file, the start-at-log-on
//            entry, the desktop's settings).
enum class Runs { Main, Worker, Ordered };
// Who holds the database mutex: the dispatcher around the body, the body itself, or nobody.
enum class DbRole { Command, Body, None };

struct ArgInfo {
    std::string_view key;
    std::string_view type;
};

// A call ready to run: the body with its decoded arguments, or the call's
// rejection. Runs once, answering through `reply` exactly once.
using PreparedCall = std::function<void(CommandEnv&, ReplyFn&)>;
// Decodes a call's arguments into what the body takes. The prepared call owns
// them, so a call that runs on a worker keeps only the values its body takes,
// not a copy of the whole argument object.
using CommandHandler = std::function<PreparedCall(const CommandCall&)>;

struct CommandEntry {
    std::string_view name;
    std::vector<ArgInfo> args;
    DbRole db;
    CommandHandler handler;
    Runs runs = Runs::Main;
    // Names the answer's type for the manifest.
    ShapeFn result = nullptr;
};

namespace detail {

template <typename T>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
    using Return = R;
    using Args = std::tuple<A...>;
};

template <typename T>
struct IsResult : std::false_type {};
template <typename T, typename E>
struct IsResult<Result<T, E>> : std::true_type {};

template <typename T>
using Plain = std::remove_cvref_t<T>;

// How a decoded argument is held until the body runs: views are held as owning texts.
template <typename T>
struct ArgStorage {
    using type = T;
};
template <>
struct ArgStorage<std::string_view> {
    using type = std::string;
};

// The first parameter tells how the body reaches the database.
template <typename First>
constexpr DbRole role_of() {
    if constexpr (std::is_same_v<First, db::Connection&>) {
        return DbRole::Command;
    } else if constexpr (std::is_same_v<First, const db::DbHandle&>) {
        return DbRole::Body;
    } else {
        return DbRole::None;
    }
}

template <typename First>
constexpr bool is_context_param() {
    return std::is_same_v<First, db::Connection&> || std::is_same_v<First, const db::DbHandle&> ||
           std::is_same_v<First, CommandEnv&>;
}

// Reads the body's argument tuple key by key, stopping at the first rejection.
template <typename Tuple, size_t... I>
std::optional<std::string> decode_all(std::string_view command, const Json* args,
                                      const std::vector<ArgInfo>& keys, Tuple& out,
                                      std::index_sequence<I...>) {
    std::optional<std::string> rejection;
    [[maybe_unused]] auto one = [&](auto& slot, size_t index) {
        if (rejection) return;
        using T = std::remove_cvref_t<decltype(*slot)>;
        std::string_view key = keys[index].key;
        const Json* value = nullptr;
        if (args != nullptr && args->is_object()) {
            auto it = args->find(key);
            if (it != args->end()) value = &*it;
        }
        auto decoded = ArgDecoder<T>::decode(value);
        if (!decoded) {
            const std::string& reason = decoded.error().reason;
            rejection = reason.empty() ? missing_key_text(command, key)
                                       : invalid_arg_text(command, key, reason);
            return;
        }
        slot.emplace(std::move(*decoded));
    };
    (one(std::get<I>(out), I), ...);
    return rejection;
}

template <typename R>
Result<Json> encode_result(R&& result) {
    using T = Plain<R>;
    if constexpr (IsResult<T>::value) {
        if (!result) return std::move(result).error();
        if constexpr (std::is_void_v<typename T::value_type>) {
            return Json(nullptr);
        } else {
            return json_value(*result);
        }
    } else {
        return json_value(result);
    }
}

}  // namespace detail

void send_reply(ReplyFn& reply, const Result<Json>& answer);

// Builds a table entry for `Fn`. The body's first parameter may be the
// connection (the dispatcher holds the mutex around the call), the shared
// handle (the body locks itself), the command environment, or absent; the
// rest are the decoded arguments, one per key in `keys`, in order.
namespace detail {

// What a body's signature says: how it reaches the database and which
// parameters are decoded arguments.
template <auto Fn>
struct BodyInfo {
    using AllArgs = typename FnTraits<decltype(Fn)>::Args;
    static constexpr size_t kArity = std::tuple_size_v<AllArgs>;
    static constexpr bool has_context() {
        if constexpr (kArity == 0) {
            return false;
        } else {
            return is_context_param<std::tuple_element_t<0, AllArgs>>();
        }
    }
    static constexpr bool kHasContext = has_context();
    static constexpr size_t kOffset = kHasContext ? 1 : 0;
    static constexpr DbRole role() {
        if constexpr (kHasContext) {
            return role_of<std::tuple_element_t<0, AllArgs>>();
        } else {
            return DbRole::None;
        }
    }
    static constexpr DbRole kRole = role();
    template <size_t I>
    using Arg = typename ArgStorage<Plain<std::tuple_element_t<I + kOffset, AllArgs>>>::type;
};

}  // namespace detail

template <auto Fn>
CommandEntry command(std::string_view name, std::initializer_list<std::string_view> keys,
                     Runs runs = Runs::Main) {
    using Info = detail::BodyInfo<Fn>;
    return [&]<size_t... I>(std::index_sequence<I...>) {
        using Decoded = std::tuple<std::optional<typename Info::template Arg<I>>...>;
        std::vector<ArgInfo> args;
        size_t k = 0;
        for (std::string_view key : keys) {
            args.push_back({key, ""});
            ++k;
        }
        // A key list that does not match the body's parameters is a programming error.
        if (k != sizeof...(I)) std::abort();
        ((args[I].type = ArgDecoder<typename Info::template Arg<I>>::kTypeName), ...);

        CommandHandler handler = [name, args](const CommandCall& call) -> PreparedCall {
            auto refuse = [](std::string text) -> PreparedCall {
                return [text = std::move(text)](CommandEnv&, ReplyFn& reply) {
                    reply(CommandReply{false, text});
                };
            };
            if (call.raw_bytes && sizeof...(I) > 0) {
                // Raw bytes never decode as arguments: the first key is rejected.
                return refuse(dump_json(Json(invalid_arg_text(
                    name, args[0].key, "the arguments came as raw bytes, not JSON"))));
            }
            auto decoded = std::make_shared<Decoded>();
            const Json* arg_json = call.raw_bytes ? nullptr : call.args;
            if (auto rejection = detail::decode_all(name, arg_json, args, *decoded,
                                                    std::index_sequence<I...>{})) {
                return refuse(dump_json(Json(*rejection)));
            }
            return [decoded](CommandEnv& env, ReplyFn& reply) {
                Result<Json> answer = [&]() -> Result<Json> {
                    if constexpr (Info::kRole == DbRole::Command) {
                        // The mutex is released before the answer is encoded.
                        auto result = [&] {
                            auto guard = env.state.db->lock();
                            return Fn(*guard, std::move(*std::get<I>(*decoded))...);
                        }();
                        return detail::encode_result(std::move(result));
                    } else if constexpr (Info::kRole == DbRole::Body) {
                        return detail::encode_result(
                            Fn(env.state.db, std::move(*std::get<I>(*decoded))...));
                    } else if constexpr (Info::kHasContext) {
                        return detail::encode_result(Fn(env, std::move(*std::get<I>(*decoded))...));
                    } else {
                        return detail::encode_result(Fn(std::move(*std::get<I>(*decoded))...));
                    }
                }();
                send_reply(reply, answer);
            };
        };
        using Answer = typename detail::FnTraits<decltype(Fn)>::Return;
        ShapeFn result;
        if constexpr (detail::IsResult<Answer>::value) {
            result = &shape_of<typename Answer::value_type>;
        } else {
            result = &shape_of<Answer>;
        }
        return CommandEntry{name, std::move(args), Info::kRole, std::move(handler), runs, result};
    }
    (std::make_index_sequence<Info::kArity - Info::kOffset>{});
}

}  // namespace quorvel::app
