// pendro-acl --permissions <file> --out <file.cpp> <capability.json…>
#include "acl.h"

#include <fstream>
#include <iostream>

namespace {
nlohmann::json read(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw pendro::acl::AclError("cannot read " + path);
    return nlohmann::json::parse(in);
}
}  // namespace

int main(int argc, char** argv) {
    try {
        std::string permissions, out;
        std::vector<std::string> capabilities;
        // An option in last place has no value to take, so it falls to the else branch and is kept
        // as a capability path. A repeated option keeps its last value.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--permissions" && i + 1 < argc)
                permissions = argv[++i];
            else if (arg == "--out" && i + 1 < argc)
                out = argv[++i];
            else
                capabilities.push_back(arg);
        }
        if (permissions.empty() || out.empty() || capabilities.empty())
            throw pendro::acl::AclError("usage: pendro-acl --permissions <file> --out <file.cpp> <capability.json…>");
        const auto manifests = pendro::acl::load_manifests(read(permissions));
        std::vector<pendro::acl::Capability> caps;
        for (const auto& c : capabilities) caps.push_back(pendro::acl::load_capability(read(c)));
        // The source is built in full before the output is opened, because opening truncates the
        // file: an unknown permission leaves the earlier output as it was.
        const auto source = pendro::acl::emit_cpp(pendro::acl::resolve(manifests, caps));
        std::ofstream file(out);
        file << source;
        // A stream that failed to open stays failed through the write, so this check also covers a
        // bad path.
        if (!file) throw pendro::acl::AclError("cannot write " + out);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pendro-acl: " << e.what() << "\n";
        return 1;
    }
}
