/*
 * Carries a platform call through two gates in order, the access table and then the handler map,
 * and turns a refusal at either into a failure reply on the call's own resolver. PluginArgs reads
 * the arguments out of the call, and its PluginArgError becomes the reply text when it escapes a
 * handler run by route().
 */
#include "platform/ipc_router.h"

#include "base/logging.h"
#include "base/panic.h"

#include <fmt/format.h>

namespace pendro::platform {

namespace {
constexpr std::string_view kTarget = "pendro_lib::platform::ipc";
}

PluginArgs::PluginArgs(const IncomingCall& call) : command_(call.command) {
    const auto* object = std::get_if<nlohmann::json>(&call.payload);
    if (!object) throw PluginArgError("command " + command_ + " expects an argument object, not a bytes payload");
    if (!object->is_object() && !object->is_null())
        throw PluginArgError("command " + command_ + " expects an argument object");
    // Only the pointer is kept, so the call must outlive this object and its payload must stay in
    // place.
    object_ = object;
}

const nlohmann::json* PluginArgs::find(std::string_view key) const {
    // A null payload has no keys: required() then throws and optional() gives nullopt.
    if (!object_->is_object()) return nullptr;
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

// Adding a key a second time replaces its earlier handler.
void IpcRouter::add(std::string key, Handler handler) { handlers_[std::move(key)] = std::move(handler); }

void IpcRouter::add_sync(std::string key, SyncHandler handler) {
    // The handler runs before resolve is invoked, so when it throws nothing has been answered and
    // route() can still send the one reply.
    add(std::move(key), [handler = std::move(handler)](IncomingCall call) { call.resolve(handler(call)); });
}

void IpcRouter::route(IncomingCall call, PageOrigin origin) const {
    if (!table_.allows(call.command, call.window, origin)) {
        log::debug(kTarget, "ipc · refused {} from {}", call.command, call.window);
        call.resolve(CommandReply::failure(fmt::format("Command {} not allowed by ACL", call.command)));
        return;
    }
    const auto it = handlers_.find(call.command);
    if (it == handlers_.end()) {
        call.resolve(CommandReply::failure(fmt::format("Command {} is not supported on this build", call.command)));
        return;
    }
    // A handler that throws has not answered yet: bad arguments answer with
    // their text, anything else is a panic, reported and answered.
    const Resolver resolve = call.resolve;
    try {
        it->second(std::move(call));
    } catch (const PluginArgError& e) {
        resolve(CommandReply::failure(e.what()));
    } catch (...) {
        const auto info = describe_panic(std::current_exception(), std::source_location::current());
        report_panic(info);
        resolve(CommandReply::failure(info.message));
    }
}

}  // namespace pendro::platform
