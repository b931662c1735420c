#include "shell/page_probe.h"

#include <cstdlib>
#include <string_view>

namespace quorvel::shell {

namespace {

// Logs the theme the page found in its storage at load, then for PROBE_MS (30 s unless
// QUORVEL_WEBVIEW_PROBE_SECONDS says otherwise; times in ms since the epoch): the page's
// visible text each time it changes, whether the boot splash still covers the page
// (`covering`/`clear` with its opacity, or `gone`), the centres of the navigation's buttons
// and the content's left edge (for clicks), and how many charts are drawn.
constexpr const char* kPageProbeScript = R"JS((function () {
  let stored = null;
  try { stored = localStorage.getItem('quorvel.theme'); } catch (e) {}
  console.log('[probe] stored theme: ' + stored);
  let last = '';
  let lastSplash = '';
  let lastTargets = '';
  let lastCharts = '0';
  const started = Date.now();
  const splashState = () => {
    const splash = document.getElementById('boot-splash');
    if (!splash) return 'gone';
    const opacity = parseFloat(getComputedStyle(splash).opacity);
    return (opacity >= 0.5 ? 'covering ' : 'clear ') + opacity.toFixed(2);
  };
  const targets = () => {
    const list = Array.from(document.querySelectorAll('nav button, aside button')).map((b) => {
      const r = b.getBoundingClientRect();
      const name = (b.innerText || b.getAttribute('aria-label') || '').trim().split('\n')[0];
      return name + '@' + Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);
    });
    const aside = document.querySelector('aside');
    const edge = aside ? Math.round(aside.getBoundingClientRect().right) : 0;
    return 'content-left=' + edge + '|' + list.join('|');
  };
  const timer = setInterval(() => {
    const now = Date.now();
    const splash = splashState();
    if (splash !== lastSplash) {
      lastSplash = splash;
      console.log('[probe] splash at ' + now + ': ' + splash);
    }
    const text = (document.body ? document.body.innerText : '').replace(/\s+/g, ' ').trim();
    if (text !== last) {
      last = text;
      console.log('[probe] page text at ' + now + ': ' + text.slice(0, 3000));
      const t = targets();
      if (t !== lastTargets) {
        lastTargets = t;
        console.log('[probe] targets at ' + now + ': ' + t);
      }
    }
    const charts = String(document.querySelectorAll('svg.recharts-surface').length);
    if (charts !== lastCharts) {
      lastCharts = charts;
      console.log('[probe] charts at ' + now + ': ' + charts);
    }
    if (now - started > PROBE_MS) clearInterval(timer);
  }, 50);
})();
)JS";

}  // namespace

std::string page_probe_script() {
    long seconds = 30;
    if (const char* asked = std::getenv("QUORVEL_WEBVIEW_PROBE_SECONDS")) {
        char* end = nullptr;
        long value = std::strtol(asked, &end, 10);
        if (end != asked && *end == '\0' && value > 0) seconds = value;
    }
    std::string script = kPageProbeScript;
    std::string_view token = "PROBE_MS";
    script.replace(script.find(token), token.size(), std::to_string(seconds * 1000));
    return script;
}

}  // namespace quorvel::shell
