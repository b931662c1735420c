// Prints the command manifest (names, argument keys and types, sync or async,
// answer types; event names and payload types; the records they name) that the
// web UI's API layer is checked against.
#include <cstdio>

#include "app/commands/dispatcher.h"

int main() {
    std::string text = quorvel::dump_json(quorvel::app::command_manifest());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
