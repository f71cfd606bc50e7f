#pragma once
// Resolves the capability files against the permission manifests into the
// per-window command table. Runs at build time only.

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendro::acl {

struct Permission {
    std::vector<std::string> allow;  // command names (or scope names standing in a command list)
    std::vector<std::string> deny;
    std::vector<nlohmann::json> scope_allow;
};

struct Manifest {
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;
    std::vector<std::string> default_set;
};

using Manifests = std::map<std::string, Manifest>;

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;  // "manifest-key:identifier"
};

struct Grant {
    std::string capability;
    std::vector<std::string> windows;
};

struct Table {
    std::map<std::string, std::vector<Grant>> allowed;
    std::map<std::string, std::vector<Grant>> denied;
    std::map<std::string, std::vector<nlohmann::json>> global_scopes;  // plugin name → allowed scope values
};

class AclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Manifests load_manifests(const nlohmann::json& data);
Capability load_capability(const nlohmann::json& data);

// The leaf permissions an entry stands for, in order ("fs:default" → its members, recursively),
// each as (manifest key, permission identifier).
std::vector<std::pair<std::string, std::string>> expand(const Manifests& manifests, const std::string& entry);

// Capabilities are taken in identifier order, whatever order they are given in.
Table resolve(const Manifests& manifests, std::vector<Capability> capabilities);

// "core:window" → "window"; other manifests keep their key.
std::string plugin_name(const std::string& manifest_key);

// The table as C++ source for src/platform/access_table.h.
std::string emit_cpp(const Table& table);

}  // namespace pendro::acl
