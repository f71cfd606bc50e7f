#pragma once
// A "panic" is an exception that escapes a guarded section. Every thread,
// task and callback entry runs its body through guarded(), which hands the
// panic to the installed hook (by default: a message on standard error).

#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <utility>

namespace pendro {

// Thrown by panic(): carries where it was raised, so reports name the fault's
// own line rather than the guard's.
class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::source_location& where() const { return where_; }

private:
    std::string message_;
    std::source_location where_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

struct PanicInfo {
    std::string message;
    std::string location;  // file:line:column
};

std::string format_location(const std::source_location& where);

// Describes the exception in flight; `section` names the guard for exceptions
// that carry no location of their own.
PanicInfo describe_panic(std::exception_ptr error, const std::source_location& section);

using PanicHook = std::function<void(const PanicInfo&)>;

// Takes the installed hook out, leaving the standard one in its place.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);
void report_panic(const PanicInfo& info);
void default_panic_hook(const PanicInfo& info);

// Runs `body`; a panic escaping it is reported and swallowed. Returns false
// when the body panicked.
template <class F>
bool guarded(F&& body, std::source_location section = std::source_location::current()) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        report_panic(describe_panic(std::current_exception(), section));
        return false;
    }
}

// The completion handler for a spawned coroutine: an exception it lets out is
// a panic, reported like any other; only that coroutine's work is lost.
inline auto report_failure(std::source_location where = std::source_location::current()) {
    return [where](std::exception_ptr failure) {
        if (failure) report_panic(describe_panic(failure, where));
    };
}

}  // namespace pendro
