/*
 * Decides whether a window may run a command. The constructor sorts the generated rows into a
 * denied and an allowed map by command key, each row with its compiled window pattern. A query
 * looks at the denials first, then at the grants, and both go through the same glob matcher.
 */
#include "platform/access_table.h"

#include <stdexcept>

namespace pendro::platform {

namespace {

// Length of the class starting at `p` (which points at '['), or npos.
std::size_t class_length(std::string_view p) {
    std::size_t i = 1;
    if (i < p.size() && p[i] == '!') ++i;
    if (i < p.size() && p[i] == ']') ++i;  // a leading ']' is a member
    while (i < p.size() && p[i] != ']') ++i;
    return i < p.size() ? i + 1 : std::string_view::npos;
}

// Expects the whole class with both brackets. In "[a-c]" the '-' has a character on each side and
// forms a range; in "[a-]" it stands last and counts as itself.
bool in_class(std::string_view cls, char c) {
    std::size_t i = 1;
    const bool negated = cls[i] == '!';
    if (negated) ++i;
    bool found = false;
    const std::size_t end = cls.size() - 1;
    for (bool first = true; i < end; first = false) {
        if (cls[i] == ']' && !first) break;
        if (i + 2 < end && cls[i + 1] == '-') {
            found |= cls[i] <= c && c <= cls[i + 2];
            i += 3;
        } else {
            found |= cls[i] == c;
            ++i;
        }
    }
    return found != negated;
}

bool glob(std::string_view p, std::string_view s) {
    while (!p.empty()) {
        if (p.front() == '*') {
            p.remove_prefix(1);
            // Tries each possible length for the '*', from nothing up to the whole rest, hence
            // `<=`.
            for (std::size_t i = 0; i <= s.size(); ++i)
                if (glob(p, s.substr(i))) return true;
            return false;
        }
        if (s.empty()) return false;
        if (p.front() == '?') {
            p.remove_prefix(1);
        } else if (p.front() == '[') {
            // Never npos here: the LabelPattern constructor walks the pattern in the same steps
            // and refuses an unclosed class.
            const auto n = class_length(p);
            if (!in_class(p.substr(0, n), s.front())) return false;
            p.remove_prefix(n);
        } else {
            if (p.front() != s.front()) return false;
            p.remove_prefix(1);
        }
        s.remove_prefix(1);
    }
    return s.empty();
}

}  // namespace

LabelPattern::LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        if (pattern_[i] != '[') continue;
        const auto n = class_length(std::string_view(pattern_).substr(i));
        if (n == std::string_view::npos) throw std::invalid_argument("unclosed class in window pattern " + pattern_);
        // Lands on the closing ']', and the loop's own step moves past it, so a '[' inside a class
        // doesn't open another.
        i += n - 1;
    }
}

bool LabelPattern::matches(std::string_view label) const { return glob(pattern_, label); }

AccessTable::AccessTable(std::span<const Row> rows, std::span<const std::string_view> global_scope_plugins) {
    for (const auto& row : rows) {
        auto& map = row.denied ? denied_ : allowed_;
        // Rows with the same key add up, one grant per row.
        map[std::string(row.key)].push_back({PageOrigin::local, {LabelPattern(std::string(row.window))}});
    }
    for (auto plugin : global_scope_plugins) global_scopes_.emplace_back(plugin);
}

namespace {
bool any_matches(const std::vector<CommandGrant>& grants, std::string_view window, PageOrigin origin) {
    for (const auto& g : grants) {
        if (g.origin != origin) continue;
        for (const auto& w : g.windows)
            if (w.matches(window)) return true;
    }
    return false;
}
}  // namespace

// A denial wins over any grant, and a key without a row is refused. With "*" allowed and "main"
// denied, "main" is refused and "other" passes.
bool AccessTable::allows(std::string_view key, std::string_view window, PageOrigin origin) const {
    if (const auto d = denied_.find(key); d != denied_.end() && any_matches(d->second, window, origin)) return false;
    const auto a = allowed_.find(key);
    return a != allowed_.end() && any_matches(a->second, window, origin);
}

}  // namespace pendro::platform
