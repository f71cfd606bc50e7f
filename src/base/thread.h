#pragma once
// A thread with a chosen stack size (std::thread cannot set one).

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace pendro {

// Runs `body` on a new thread with `stack_bytes` of stack and waits for it.
// Returns false when the thread could not be started (errno-style `error`
// is set); `failure` holds what escaped the body, if anything.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body, int& error,
                              std::exception_ptr& failure);

}  // namespace pendro
