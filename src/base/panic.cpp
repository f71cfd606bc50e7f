/*
 * Raises panics, turns caught exceptions into a message and location, and passes them to a
 * replaceable process-wide hook. The hook lives in a shared slot that is read and replaced under
 * hook_mutex().
 */
#include "base/panic.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace pendro {

namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

// Built on first use, which lets other static initialisers reach it. Callers hold hook_mutex()
// while touching the slot.
std::shared_ptr<const PanicHook>& hook_slot() {
    static std::shared_ptr<const PanicHook> hook = std::make_shared<const PanicHook>(default_panic_hook);
    return hook;
}

}  // namespace

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

std::string format_location(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

PanicInfo describe_panic(std::exception_ptr error, const std::source_location& section) {
    try {
        std::rethrow_exception(error);
    } catch (const Panic& p) {
        return {p.what(), format_location(p.where())};
    } catch (const std::exception& e) {
        return {e.what(), format_location(section)};
    } catch (const std::string& text) {
        return {text, format_location(section)};
    } catch (const char* text) {
        return {text ? text : "", format_location(section)};
    } catch (...) {
        return {"panic with non-string payload", format_location(section)};
    }
}

void default_panic_hook(const PanicInfo& info) {
    std::fprintf(stderr, "panicked at %s:\n%s\n", info.location.c_str(), info.message.c_str());
    std::fflush(stderr);
}

PanicHook take_panic_hook() {
    std::lock_guard lock(hook_mutex());
    // A copy, not a reference, so it survives the slot's replacement below.
    auto previous = hook_slot();
    hook_slot() = std::make_shared<const PanicHook>(default_panic_hook);
    return *previous;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::make_shared<const PanicHook>(std::move(hook));
}

void report_panic(const PanicInfo& info) {
    std::shared_ptr<const PanicHook> hook;
    {
        // Only the pointer is copied under the lock; a hook may therefore install or take hooks
        // itself without deadlocking.
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    try {
        (*hook)(info);
    } catch (...) {
        // Also covers an empty hook, whose call throws std::bad_function_call.
        default_panic_hook(info);
    }
}

}  // namespace pendro
