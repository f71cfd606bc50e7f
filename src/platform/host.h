#pragma once
// What the platform-neutral core needs of the desktop shell. The GTK backend
// (platform/gtk) implements it here; a Windows backend would slot in beside it.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace pendro::platform {

// Broadcasts to every web view. Callable from any thread; it only enqueues
// and never waits for the event loop.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// The running shell as seen by the core.
class Shell : public EventSink {
public:
    // Runs `work` on the event-loop thread. Callable from any thread.
    virtual void post(std::function<void()> work) = 0;
    // Asks the event loop to end the process with `code` (goes through the
    // run-event handler, which may hold it back once).
    virtual void request_exit(int code) = 0;
};

}  // namespace pendro::platform
