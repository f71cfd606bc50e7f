#include "acl.h"

#include <algorithm>
#include <sstream>

namespace pendro::acl {

namespace {

std::string dashed(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::vector<std::string> strings(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return {};
    return j.at(key).get<std::vector<std::string>>();
}

void add_scopes(Manifest& m, const nlohmann::json& scopes) {
    auto scope = [](std::vector<std::string> paths) {
        Permission p;
        for (auto& path : paths) p.scope_allow.push_back({{"path", path}});
        return p;
    };
    struct Base {
        std::string name;
        std::vector<std::string> vars;
    };
    std::vector<Base> bases;
    for (const auto& d : scopes.at("directories").get<std::vector<std::string>>()) {
        std::string var = "$" + d;
        std::transform(var.begin(), var.end(), var.begin(), [](unsigned char c) { return std::toupper(c); });
        bases.push_back({d, {var}});
    }
    bases.push_back({"app", scopes.at("app").get<std::vector<std::string>>()});
    for (const auto& b : bases) {
        std::vector<std::string> direct, index, recursive;
        for (const auto& v : b.vars) {
            direct.insert(direct.end(), {v, v + "/*"});
            index.push_back(v);
            recursive.insert(recursive.end(), {v, v + "/**"});
        }
        m.permissions["scope-" + b.name] = scope(direct);
        m.permissions["scope-" + b.name + "-index"] = scope(index);
        m.permissions["scope-" + b.name + "-recursive"] = scope(recursive);
        for (const auto& [suffix, members] : scopes.at("sets").items()) {
            const auto verb = members.at(0).get<std::string>();
            const auto kind = members.at(1).get<std::string>();
            m.sets["allow-" + b.name + "-" + suffix] = {verb, "scope-" + b.name + (kind.empty() ? "" : "-" + kind)};
        }
    }
}

}  // namespace

Manifests load_manifests(const nlohmann::json& data) {
    Manifests out;
    for (const auto& [key, body] : data.items()) {
        Manifest m;
        for (const auto& command : strings(body, "commands")) {
            m.permissions["allow-" + dashed(command)].allow = {command};
            m.permissions["deny-" + dashed(command)].deny = {command};
        }
        if (body.contains("permissions")) {
            for (const auto& [id, p] : body.at("permissions").items()) {
                Permission& perm = m.permissions[id];
                perm.allow = strings(p, "allow");
                perm.deny = strings(p, "deny");
            }
        }
        if (body.contains("scopes")) add_scopes(m, body.at("scopes"));
        if (body.contains("sets"))
            for (const auto& [id, members] : body.at("sets").items())
                m.sets[id] = members.get<std::vector<std::string>>();
        m.default_set = strings(body, "default");
        out.emplace(key, std::move(m));
    }
    return out;
}

Capability load_capability(const nlohmann::json& data) {
    return {data.at("identifier").get<std::string>(), strings(data, "windows"), strings(data, "permissions")};
}

std::string plugin_name(const std::string& manifest_key) {
    return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
}

namespace {

void expand_into(const Manifests& manifests, const std::string& key, const std::string& id,
                 std::vector<std::pair<std::string, std::string>>& out, int depth) {
    if (depth > 8) throw AclError("permission sets nest too deep at " + key + ":" + id);
    const auto m = manifests.find(key);
    if (m == manifests.end()) throw AclError("no manifest " + key);
    const auto member = [&](const std::string& name) {
        // Members of the core default set name other manifests' sets.
        if (key == "core") {
            const auto colon = name.rfind(':');
            expand_into(manifests, name.substr(0, colon), name.substr(colon + 1), out, depth + 1);
        } else {
            expand_into(manifests, key, name, out, depth + 1);
        }
    };
    if (id == "default") {
        for (const auto& name : m->second.default_set) member(name);
    } else if (const auto set = m->second.sets.find(id); set != m->second.sets.end()) {
        for (const auto& name : set->second) member(name);
    } else if (m->second.permissions.count(id)) {
        out.emplace_back(key, id);
    } else {
        throw AclError("unknown permission " + key + ":" + id);
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> expand(const Manifests& manifests, const std::string& entry) {
    const auto colon = entry.rfind(':');
    if (colon == std::string::npos) throw AclError("a capability entry needs a manifest key: " + entry);
    std::vector<std::pair<std::string, std::string>> out;
    expand_into(manifests, entry.substr(0, colon), entry.substr(colon + 1), out, 0);
    return out;
}

Table resolve(const Manifests& manifests, std::vector<Capability> capabilities) {
    std::sort(capabilities.begin(), capabilities.end(),
              [](const Capability& a, const Capability& b) { return a.identifier < b.identifier; });
    Table table;
    for (const auto& cap : capabilities) {
        for (const auto& entry : cap.permissions) {
            for (const auto& [key, id] : expand(manifests, entry)) {
                const Permission& p = manifests.at(key).permissions.at(id);
                const auto name = plugin_name(key);
                for (const auto& c : p.allow)
                    table.allowed["plugin:" + name + "|" + c].push_back({cap.identifier, cap.windows});
                for (const auto& c : p.deny)
                    table.denied["plugin:" + name + "|" + c].push_back({cap.identifier, cap.windows});
                if (p.allow.empty() && p.deny.empty()) {
                    auto& scopes = table.global_scopes[name];
                    scopes.insert(scopes.end(), p.scope_allow.begin(), p.scope_allow.end());
                }
            }
        }
    }
    return table;
}

std::string emit_cpp(const Table& table) {
    std::ostringstream out;
    const auto quoted = [](const std::string& s) { return nlohmann::json(s).dump(); };
    out << "// Generated by pendro-acl from config/permissions.json and config/capabilities/. Do not edit.\n"
        << "#include \"platform/access_table.h\"\n\nnamespace pendro::platform {\n\nnamespace {\n\n"
        << "constexpr AccessTable::Row kRows[] = {\n";
    const auto rows = [&](const std::map<std::string, std::vector<Grant>>& map, bool denied) {
        for (const auto& [key, grants] : map)
            for (const auto& g : grants)
                for (const auto& w : g.windows)
                    out << "    {" << quoted(key) << ", " << quoted(w) << ", " << (denied ? "true" : "false") << "},\n";
    };
    rows(table.allowed, false);
    rows(table.denied, true);
    out << "};\n\nconstexpr std::string_view kGlobalScopes[] = {\n";
    for (const auto& [plugin, scopes] : table.global_scopes) {
        if (!scopes.empty()) throw AclError("global scope values are not supported by the table: " + plugin);
        out << "    " << quoted(plugin) << ",\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "const AccessTable& built_in_access_table() {\n"
        << "    static const AccessTable table(kRows, kGlobalScopes);\n"
        << "    return table;\n}\n\n}  // namespace pendro::platform\n";
    return out.str();
}

}  // namespace pendro::acl
