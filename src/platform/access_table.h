#pragma once
// Which window may run which platform command ("plugin:{plugin}|{command}").
// Built from config/ when the program is compiled; read-only at run time.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::platform {

// Where the calling page comes from: our own embedded front end, or anywhere else.
enum class PageOrigin { local, remote };

// A window-label pattern: '*' any run, '?' one character, "[…]" a class
// ("[!…]" negated). A bare label matches only itself.
class LabelPattern {
public:
    // Throws std::invalid_argument for an unclosed class.
    explicit LabelPattern(std::string pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return pattern_; }

private:
    std::string pattern_;
};

struct CommandGrant {
    PageOrigin origin = PageOrigin::local;
    std::vector<LabelPattern> windows;
};

class AccessTable {
public:
    // One generated row: a grant of `key` to the window pattern, local origin.
    struct Row {
        std::string_view key;
        std::string_view window;
        bool denied;
    };
    AccessTable(std::span<const Row> rows, std::span<const std::string_view> global_scope_plugins);

    // The decision for one call; the program's own commands never come here.
    bool allows(std::string_view key, std::string_view window, PageOrigin origin) const;

    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& allowed() const { return allowed_; }
    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& denied() const { return denied_; }
    const std::vector<std::string>& global_scope_plugins() const { return global_scopes_; }

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
    std::vector<std::string> global_scopes_;  // each with empty allow and deny lists
};

// The table of this build (generated source).
const AccessTable& built_in_access_table();

}  // namespace pendro::platform
