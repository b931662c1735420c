// The baseline of the real-window benches: a bare WebKitGTK window the size of the
// program's main window, loading a trivial page (the built-in one, or the URI given).
// It takes the same switches as the program: QUORVEL_WEBVIEW_PROBE=1 injects the
// program's own page probe, QUORVEL_WEBVIEW_CONSOLE=1 writes console lines to stdout.
// A baseline that throws is no baseline: the first error the page reports (an uncaught
// error, a rejected promise, console.error) is printed as "[bare] page error: ..." and
// the window exits with status 3.
//   bare_webview [URI]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/config.h"
#include "shell/page_probe.h"

namespace {

// A sidebar with two entries and a content area that a click swaps, laid out like the
// program's page so that the same clicks and pixel watch apply.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Bare</title>
<style>
  html { background: #0a0b0e; color: #eceef2; font: 15px sans-serif; }
  body { margin: 0; display: flex; height: 100vh; }
  aside { width: 240px; background: #111318; padding: 16px; box-sizing: border-box; }
  nav button { display: block; width: 100%; margin: 4px 0; padding: 10px; font: inherit;
               color: inherit; background: #1b1e26; border: 0; text-align: left; }
  main { flex: 1; padding: 32px; }
  .card { background: #171a21; padding: 24px; margin-bottom: 16px; border-radius: 12px; }
</style></head>
<body>
<aside><nav>
  <button type="button" data-show="one">First</button>
  <button type="button" data-show="two">Second</button>
</nav></aside>
<main id="content"></main>
<script>
  const views = {
    one: '<h1>Bare page ready</h1><div class="card">The first view of a trivial page.</div>',
    two: '<h1>Second view</h1><div class="card" style="background:#3b57c9">Another view, ' +
         'another colour.</div><div class="card">And a second card.</div>',
  };
  const show = (id) => { document.getElementById('content').innerHTML = views[id]; };
  for (const b of document.querySelectorAll('nav button')) {
    b.addEventListener('click', () => show(b.dataset.show));
  }
  show('one');
</script>
</body></html>
)HTML";

// Runs before the page's and the probe's scripts, in the same world, and reports to the
// window's handler.
constexpr const char* kErrorWatch = R"JS((function () {
  const report = (what) => {
    try { window.webkit.messageHandlers.bareError.postMessage(String(what)); } catch (e) {}
  };
  window.addEventListener('error', (e) => {
    report((e.message || 'error') + ' at ' + (e.filename || '?') + ':' + (e.lineno || 0));
  });
  window.addEventListener('unhandledrejection', (e) => {
    report('unhandled rejection: ' + (e.reason && e.reason.message ? e.reason.message : e.reason));
  });
  const error = console.error.bind(console);
  console.error = (...args) => { report('console.error: ' + args.join(' ')); error(...args); };
})();
)JS";

int exit_status = 0;

void on_page_error(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    if (exit_status != 0) return;
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("[bare] page error: %s\n", text);
    std::fflush(stdout);
    std::fprintf(stderr, "bare_webview: the page reported an error: %s\n", text);
    g_free(text);
    exit_status = 3;
    gtk_main_quit();
}

bool env_is_one(const char* name) {
    const char* value = g_getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const auto& w = quorvel::app::kMainWindow;

    // Storage in folders of its own, under the same roots as the program's.
    std::string data = std::string(g_get_user_data_dir()) + "/quorvel-bare/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/quorvel-bare/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bareError", G_CALLBACK(on_page_error),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bareError");
    WebKitUserScript* watch =
        webkit_user_script_new(kErrorWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, watch);
    webkit_user_script_unref(watch);
    if (env_is_one("QUORVEL_WEBVIEW_PROBE")) {
        std::string probe_text = quorvel::shell::page_probe_script();
        WebKitUserScript* probe =
            webkit_user_script_new(probe_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, probe);
        webkit_user_script_unref(probe);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                              "user-content-manager", content, nullptr));
    g_object_unref(web);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (env_is_one("QUORVEL_WEBVIEW_CONSOLE")) {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    GdkRGBA background{w.background.r / 255.0, w.background.g / 255.0, w.background.b / 255.0,
                       w.background.a / 255.0};
    webkit_web_view_set_background_color(view, &background);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK window");
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         std::printf("[bare] mapped at %lld\n", now_ms());
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));

    if (argc > 1) {
        webkit_web_view_load_uri(view, argv[1]);
    } else {
        webkit_web_view_load_html(view, kPage, "about:blank");
    }
    gtk_main();
    return exit_status;
}
