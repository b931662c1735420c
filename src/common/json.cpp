#include "common/json.h"

namespace quorvel {

std::string dump_json(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only allocation failure is left; an empty document is the least harm.
        return "null";
    }
}

}  // namespace quorvel
