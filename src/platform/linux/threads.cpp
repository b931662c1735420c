#include "platform/threads.h"

#include <pthread.h>

#include <cstring>

namespace quorvel::platform {

namespace {

void* run_body(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Result<void, std::string> run_on_thread_with_stack(size_t stack_bytes,
                                                   const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, run_body,
                            const_cast<void*>(static_cast<const void*>(&body)));
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::string(std::strerror(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace quorvel::platform
