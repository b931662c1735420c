// Running the shell: one instance per user, the event loop, the page's scheme
// and bridge, app-wide events, start at log-on, the opener and the theme.
#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <libnotify/notify.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "platform/theme.h"
#include "shell/assets.h"
#include "shell/page_script.h"
#include "shell/token.h"

namespace quorvel::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() {
    return log::get("shell");
}

// The page's shell listens for this event; the asked page is also left where a
// shell that has not mounted yet finds it when it does.
std::string show_page_script(const std::string& page) {
    // The page id goes in through dump_json, so quotes or backslashes in it reach the script as
    // one string literal; the doubled braces are fmt's escape for literal braces in the
    // JavaScript.
    return fmt::format(R"JS((function (page) {{
  window.__quorvelOpenPage = page;
  window.dispatchEvent(new CustomEvent('quorvel-open-page', {{ detail: page }}));
}})({});
)JS",
                       dump_json(Json(page)));
}

// A failed lookup (a removed working folder, say) gives an empty path rather than an exception, so
// a second launch still reaches the running instance.
std::string current_dir() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

}  // namespace

// The function is boxed on the heap because GLib takes only a plain pointer; the destroy callback
// frees the box after its single run. Called on the thread that owns the default main context,
// GLib may run it at once, before this returns; from any other thread it waits for the main loop.
void on_main_thread(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkShell::GtkShell(int argc, char** argv) : argc_(argc), argv_(argv) {}

GtkShell::~GtkShell() = default;

// The order matters: the single-instance claim comes before GTK opens the display, so a second
// launch leaves without a window. The command handler must be set before the bridge is built, and
// the window before the setup hook. Steps queued for after the first paint start only once the
// loop is running.
Result<int> GtkShell::run(const AppContext& context) {
    context_ = &context;
    if (plugins_.count(Plugin::SingleInstance) != 0) {
        // This launch's arguments and working folder are what the running instance's
        // second-instance handler receives.
        platform::SecondLaunch me{std::vector<std::string>(argv_, argv_ + argc_), current_dir()};
        // The running instance asks for the focus with what the desktop gave this launch.
        if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN")) me.activation_token = token;
        if (const char* id = g_getenv("DESKTOP_STARTUP_ID")) me.startup_id = id;
        // A failed claim is only logged and the shell runs as if alone; a Secondary role means the
        // launch was handed to the running instance, so run answers 0 without a window.
        auto role = instance_.claim(platform::runtime_dir(), context.identifier, me);
        if (!role) {
            logger()->warn("[single-instance] {}; going on without it", role.error().message());
        } else if (*role == platform::InstanceLock::Role::Secondary) {
            logger()->info("[single-instance] handed over to the running instance");
            return 0;
        }
    }
    // The identifier names the window (WM_CLASS), so desktops match it to the
    // installed menu entry and its icon; set before GTK reads the program name.
    g_set_prgname(context.identifier.c_str());
    g_set_application_name(context.product_name.c_str());
    // gtk_init_check takes GTK's own options out of argc_ and argv_, so started_at_log_on later
    // scans only the remaining arguments.
    if (!gtk_init_check(&argc_, &argv_)) {
        return AppError::internal("cannot open the display: is DISPLAY set?");
    }
    gdk_set_program_class(context.identifier.c_str());
    if (plugins_.count(Plugin::Notification) != 0) {
        // notifications_ready_ stays false unless the Notification plugin was added and libnotify
        // initialised.
        notifications_ready_ = notify_init(context.identifier.c_str());
    }
    if (commands_ == nullptr) return AppError::internal("no command handler was registered");
    // The page must echo this token in every message; on_script_message compares it in constant
    // time.
    token_ = random_token();
    bridge_ = std::make_unique<Bridge>(*commands_, *this, context.permissions, context.product_name,
                                       context.version);
    if (auto made = create_main_window(); !made) return made.error();
    // Only a non-negative descriptor is watched; on_instance_socket drains it each time it becomes
    // readable.
    if (instance_.listen_fd() >= 0) {
        g_unix_fd_add(instance_.listen_fd(), G_IO_IN, on_instance_socket, this);
    }
    if (setup_) {
        // A failed setup hook ends run before the event loop starts.
        if (auto ok = setup_(); !ok) {
            return AppError::internal("setup hook failed: " + ok.error().display());
        }
    }
    // A hidden window draws nothing: what waits for its first frame runs once the loop does.
    // A window that is shown but never drawn (minimised at once) waits no longer than this.
    if (window_ == nullptr || !window_->is_visible().value_or(false)) {
        // A hidden window, or one whose visibility is unknown, counts as painted at once, so
        // queued after-paint steps are not held back.
        first_paint_done();
    } else {
        // Two seconds is the fallback when no first draw is seen; whichever of this timer and
        // on_first_draw comes first wins, because first_paint_done ignores every call after the
        // first.
        paint_timeout_ = g_timeout_add_seconds(
            2,
            [](gpointer self) -> gboolean {
                auto* shell = static_cast<GtkShell*>(self);
                shell->paint_timeout_ = 0;
                shell->first_paint_done();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    // loop_running_ lets exit and a failing after-paint step call gtk_main_quit only while
    // gtk_main is actually running.
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    // Sources still pending after the loop are removed, so none can fire into this shell later.
    if (paint_timeout_ != 0) g_source_remove(paint_timeout_);
    paint_timeout_ = 0;
    if (after_paint_source_ != 0) g_source_remove(after_paint_source_);
    after_paint_source_ = 0;
    // An after-paint failure outranks any code given to exit and is reported like a failed setup
    // hook.
    if (after_paint_failure_) {
        return AppError::internal("setup hook failed: " + after_paint_failure_->display());
    }
    return exit_code_;
}

// Before the first paint a step is only queued. After it, a low-priority idle source is started
// unless one is already draining the queue. For example, two steps queued before the paint share
// one source that first_paint_done starts.
void GtkShell::after_first_paint(std::function<Result<void>()> step) {
    after_paint_.push_back(std::move(step));
    if (painted_ && after_paint_source_ == 0) {
        after_paint_source_ = g_idle_add_full(G_PRIORITY_LOW, run_after_paint_step, this, nullptr);
    }
}

void GtkShell::first_paint_done() {
    if (painted_) return;
    painted_ = true;
    if (!after_paint_.empty() && after_paint_source_ == 0) {
        // Low priority: the page's own requests and frames go first.
        after_paint_source_ = g_idle_add_full(G_PRIORITY_LOW, run_after_paint_step, this, nullptr);
    }
}

gboolean GtkShell::on_first_draw(GtkWidget* widget, cairo_t*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    g_signal_handler_disconnect(widget, shell->first_draw_handler_);
    shell->first_draw_handler_ = 0;
    shell->first_paint_done();
    return FALSE;
}

// Runs one step for each idle turn, so the page's own frames can go between steps. A failed step
// stores its error, drops the remaining steps and quits the loop, and run then reports that error.
gboolean GtkShell::run_after_paint_step(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (shell->after_paint_.empty()) {
        shell->after_paint_source_ = 0;
        return G_SOURCE_REMOVE;
    }
    auto step = std::move(shell->after_paint_.front());
    shell->after_paint_.pop_front();
    if (auto done = step(); !done) {
        shell->after_paint_failure_ = done.error();
        shell->after_paint_.clear();
        shell->after_paint_source_ = 0;
        if (shell->loop_running_) gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    // More steps remain, so the same source stays scheduled; after_paint_source_ still names it.
    if (!shell->after_paint_.empty()) return G_SOURCE_CONTINUE;
    shell->after_paint_source_ = 0;
    return G_SOURCE_REMOVE;
}

// Index 0 is the program itself; only an exact "--autostart" among the other arguments counts.
bool GtkShell::started_at_log_on() const {
    for (int i = 1; i < argc_; ++i) {
        if (std::string_view(argv_[i]) == "--autostart") return true;
    }
    return false;
}

// Before the loop runs, only the code is kept, and run returns it once gtk_main ends.
void GtkShell::exit(int code) {
    exit_code_ = code;
    if (loop_running_) gtk_main_quit();
}

gboolean GtkShell::on_instance_socket(gint, GIOCondition, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Every launch waiting on the socket is taken in one wake-up; returning CONTINUE keeps the
    // descriptor watched.
    while (auto launch = shell->instance_.accept_one()) {
        logger()->info("[single-instance] a second launch was handed over");
        if (shell->window_ != nullptr) {
            // The handed-over activation tokens let the desktop give the focus to the existing
            // window.
            shell->window_->use_launch_tokens(launch->activation_token, launch->startup_id);
        }
        if (shell->second_instance_) shell->second_instance_(launch->argv, launch->cwd);
    }
    return G_SOURCE_CONTINUE;
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Everything after the origin: path, query and fragment.
    std::string_view path = uri.starts_with(kOrigin) ? uri.substr(kOrigin.size()) : "/";
    AssetResponse answer = serve_asset(shell->context_->assets, path, kOrigin);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    // The response holds its own references, so the local references to response, stream and bytes
    // are dropped after finishing.
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The checks run from cheapest and most basic to the token: a main view, that view on the page's
// scheme, a text message, a bounded JSON object, a matching token, then a command name. Every
// refusal still answers the page with "refused", and returns TRUE so the reply counts as handled.
gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    auto refuse = [&](const char* why) {
        logger()->warn("[bridge] refused a message: {}", why);
        webkit_script_message_reply_return_error_message(reply, "refused");
        return TRUE;
    };
    // Only the main view, showing our own scheme, may call; the token is held
    // by the script injected into its top frame alone.
    if (shell->window_ == nullptr) return refuse("no main view");
    const char* uri = webkit_web_view_get_uri(shell->window_->view());
    std::string origin_prefix = std::string(kOrigin) + "/";
    if (uri == nullptr || !std::string_view(uri).starts_with(origin_prefix)) {
        return refuse("the main view is not on the page's scheme");
    }
    if (!jsc_value_is_string(value)) return refuse("not a text message");
    char* raw = jsc_value_to_string(value);
    // A page's message is outside input: objects with more keys than any command takes are
    // refused before they are built.
    std::optional<Json> parsed = parse_json_bounded(raw);
    g_free(raw);
    if (!parsed || !parsed->is_object()) return refuse("not a JSON object of a usable size");
    Json& message = *parsed;
    auto token = message.find("token");
    auto cmd = message.find("cmd");
    if (token == message.end() || !token->is_string() ||
        !constant_time_equals(token->get_ref<const std::string&>(), shell->token_)) {
        return refuse("wrong token");
    }
    if (cmd == message.end() || !cmd->is_string()) return refuse("no command name");
    auto args = message.find("args");
    // A message without "args" is passed on with an empty object, not null.
    Json arguments = args != message.end() ? *args : Json::object();

    JSCContext* js = jsc_value_get_context(value);
    // The JavaScript context and the reply outlive this handler, because the answer may come later
    // from a worker. Both references are released in the main-thread callback, which runs once
    // since the bridge answers each call exactly once.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    std::string name = cmd->get<std::string>();
    shell->bridge_->invoke(name, &arguments, [js, reply, name](CommandReply r) {
        std::string envelope = reply_envelope(r);
        // Commands that run off the event loop answer from a worker: the page is
        // answered on the main thread, the only one that may touch the view.
        on_main_thread([js, reply, envelope, name, ok = r.ok] {
            logger()->debug("[bridge] {} answered ({})", name, ok ? "ok" : "error");
            JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    });
    return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    // Response decisions (whether to show or download) are left to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(request);
    // The view shows our own pages only; links out go through the opener.
    std::string origin_prefix = std::string(kOrigin) + "/";
    // New windows and navigation away from the page's origin are ignored. The exception is
    // about:blank, which falls through to WebKit's default handling like every allowed request.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri.starts_with(origin_prefix)) {
        if (uri != "about:blank") {
            logger()->debug("[shell] navigation to {} ignored", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // A new document starts without subscriptions.
    if (event == WEBKIT_LOAD_COMMITTED) shell->bridge_->subscriptions().clear();
    // Every load event other than FINISHED marks the page as not loaded, so a show_page arriving
    // mid-load waits for the finish.
    shell->page_loaded_ = event == WEBKIT_LOAD_FINISHED;
    if (shell->page_loaded_) shell->deliver_page();
}

void GtkShell::show_page(std::string page) {
    // Only the latest request is kept: two calls before the page loads deliver just the second.
    pending_page_ = std::move(page);
    if (page_loaded_) deliver_page();
}

void GtkShell::deliver_page() {
    if (!pending_page_ || window_ == nullptr) return;
    std::string script = show_page_script(*pending_page_);
    // The request is cleared before evaluation, so each request is sent once; with no window it
    // stays pending.
    pending_page_.reset();
    webkit_web_view_evaluate_javascript(window_->view(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Result<void> GtkShell::emit(std::string_view event, const Json& payload) {
    if (!EventSubscriptions::valid_event_name(event)) {
        return AppError::internal(fmt::format("invalid event name `{}`", event));
    }
    // An event no page listens to (the monitor's every-poll one, say) does not
    // wake the main loop; delivery checks again there.
    if (bridge_ != nullptr && bridge_->subscriptions().listeners_of(event).empty()) return {};
    // The payload is copied into the callback, since emit may be called from any thread and the
    // caller's JSON may be gone by then.
    on_main_thread([this, name = std::string(event), payload] { deliver_event(name, payload); });
    return {};
}

void GtkShell::deliver_event(const std::string& event, const Json& payload) {
    if (window_ == nullptr || bridge_ == nullptr) return;
    // Subscriptions may have changed since emit checked, so delivery checks them again here.
    auto ids = bridge_->subscriptions().listeners_of(event);
    if (ids.empty()) return;
    std::string script = event_delivery_script(event, payload, ids);
    webkit_web_view_evaluate_javascript(window_->view(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Result<void> GtkShell::register_autostart(std::vector<std::string> args) {
    QV_TRY(auto entry, XdgAutostart::user_entry_path(context_->package_name));
    // Replacing autostart_ destroys any autostart object built by an earlier call.
    autostart_ = std::make_unique<XdgAutostart>(
        entry, AutostartLabels{context_->product_name, context_->description, context_->identifier},
        current_executable(), std::move(args));
    return {};
}

Result<void> GtkShell::open_url(std::string_view url) {
    // Handed to the desktop's default handler by GIO: no shell, no command line.
    std::string target(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
        // GLib may fail without setting an error, so a fixed message stands in.
        std::string message = error != nullptr ? error->message : "no handler";
        g_clear_error(&error);
        return AppError::internal(message);
    }
    return {};
}

std::optional<bool> GtkShell::prefers_light_theme() {
    return platform::desktop_prefers_light_theme();
}

std::unique_ptr<DesktopShell> make_desktop_shell(int argc, char** argv) {
    // The command-line arguments are kept for run, which hands them to gtk_init_check.
    return std::make_unique<GtkShell>(argc, argv);
}

}  // namespace quorvel::shell
