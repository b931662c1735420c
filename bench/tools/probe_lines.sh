# Sourced by the real-window benches: reading the lines of the shell's page probe
# (QUORVEL_WEBVIEW_PROBE=1 with QUORVEL_WEBVIEW_CONSOLE=1) from a window's output.
# Times are the page's Date.now(), in ms.

# The first time (ms) the page had all of its texts (|-separated, any case: the page's
# text is as shown, upper-cased labels included) and no splash covering it.
visible_at() {
  awk -v want="$2" '
    # The time as text: awk would print a number of 13 digits in exponent form.
    function when(  i, tok) {
      for (i = 1; i < NF; i++) if ($i == "at") { state = $(i + 2); tok = $(i + 1); sub(/:$/, "", tok); return tok }
    }
    BEGIN { n = split(tolower(want), texts, "|") }
    /\[probe\] splash at / {
      t = when(); clear = (state == "gone" || state == "clear")
      if (ok && clear) { print t; exit }
    }
    /\[probe\] page text at / {
      t = when(); ok = 1
      line = tolower($0)
      for (k = 1; k <= n; k++) if (index(line, texts[k]) == 0) ok = 0
      if (ok && clear) { print t; exit }
    }' "$1"
}
has_visible() { [ -n "$(visible_at "$1" "$2")" ]; }
# First time a probe line of KIND ('page text', charts) at or after T matched the regex
# PATTERN (any case).
probe_after() {  # probe_after LOG KIND T PATTERN
  awk -v kind="$2" -v after="$3" -v pat="$4" '
    index($0, "[probe] " kind " at ") {
      for (i = 1; i <= NF; i++) if ($i == "at") { t = $(i + 1); sub(/:$/, "", t); break }
      if (t + 0 >= after + 0 && tolower($0) ~ tolower(pat)) { print t; exit }
    }' "$1"
}
