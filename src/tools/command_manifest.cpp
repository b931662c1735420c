// Prints the command manifest (names, argument keys and types, sync or async,
// answer types; event names and payload types; the records they name; the
// kinds of stored data the data-changed event names) that the web UI's API
// layer is checked against.
#include <cstdio>

#include "app/commands/dispatcher.h"
#include "app/data_changed.h"

int main() {
    quorvel::Json manifest = quorvel::app::command_manifest();
    // Named the way the event names them, so the page is checked against what it hears.
    manifest["change_kinds"] = quorvel::app::data_changed(quorvel::db::Changes::all()).kinds;
    std::string text = quorvel::dump_json(manifest);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
