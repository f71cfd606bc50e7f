#pragma once
// The door for platform commands ("plugin:{plugin}|{command}"): every call
// is held to the access table first, then handed to the module that
// registered the command. Platform-neutral; the shell calls it.

#include "platform/access_table.h"
#include "platform/ipc.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pendro::platform {

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_platform_command(std::string_view name) { return name.starts_with(kPluginPrefix); }

// A bad argument of a platform command; its text is the answer.
class PluginArgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The argument object of a platform call.
class PluginArgs {
public:
    explicit PluginArgs(const IncomingCall& call);

    template <class T>
    T required(std::string_view key) const {
        const auto* v = find(key);
        if (!v) throw PluginArgError("command " + command_ + " missing required key " + std::string(key));
        return convert<T>(key, *v);
    }
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const auto* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        return convert<T>(key, *v);
    }

private:
    const nlohmann::json* find(std::string_view key) const;
    template <class T>
    T convert(std::string_view key, const nlohmann::json& v) const {
        try {
            return v.get<T>();
        } catch (const nlohmann::json::exception&) {
            throw PluginArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`");
        }
    }
    std::string command_;
    const nlohmann::json* object_ = nullptr;
};

class IpcRouter {
public:
    // Answers through call.resolve, exactly once, now or later.
    using Handler = std::function<void(IncomingCall call)>;
    // Answers at once.
    using SyncHandler = std::function<CommandReply(const IncomingCall& call)>;

    explicit IpcRouter(const AccessTable& table) : table_(table) {}

    void add(std::string key, Handler handler);
    void add_sync(std::string key, SyncHandler handler);

    // Refused: "Command {key} not allowed by ACL". Granted but without a
    // module here: "Command {key} is not supported on this build".
    void route(IncomingCall call, PageOrigin origin = PageOrigin::local) const;

private:
    const AccessTable& table_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace pendro::platform
