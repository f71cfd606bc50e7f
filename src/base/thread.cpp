/*
 * Runs a function on a POSIX thread with a chosen stack size, blocks until it ends and hands back
 * any exception it threw.
 */
#include "base/thread.h"

#include <pthread.h>

namespace pendro {

namespace {

struct ThreadArgs {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* thread_main(void* raw) {
    auto* args = static_cast<ThreadArgs*>(raw);
    try {
        (*args->body)();
    } catch (...) {
        // An exception must not leave a thread's start routine, so it is stored for the waiting
        // caller.
        args->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body, int& error,
                              std::exception_ptr& failure) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    error = pthread_attr_setstacksize(&attr, stack_bytes);
    // Can live on this stack because the join below outlasts the thread's use of it.
    ThreadArgs args{&body, nullptr};
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attr, thread_main, &args);
    pthread_attr_destroy(&attr);
    if (error != 0) return false;
    pthread_join(thread, nullptr);
    failure = args.failure;
    return true;
}

}  // namespace pendro
