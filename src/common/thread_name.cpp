#include "common/thread_name.h"

#include <pthread.h>

#include <string>

namespace quorvel {

void name_this_thread(std::string_view name) {
    // Linux refuses names over 15 characters outright; keep what fits.
    std::string fits(name.substr(0, 15));
    pthread_setname_np(pthread_self(), fits.c_str());
}

}  // namespace quorvel
