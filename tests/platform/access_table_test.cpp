/*
 * Checks command permissions at three levels: manifests read from the configuration and expanded
 * into commands, the built-in table that answers whether a window may call a command, and the glob
 * patterns that match window labels. Many expectations are exact totals, so adding or removing a
 * permission, a set or a grant means updating the numbers here as well.
 */
#include "acl.h"
#include "platform/access_table.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pendro::platform {
namespace {

const std::vector<std::string> kWindows = {"main", "pill", "meeting-banner", "copilot-popout"};

// A missing or unreadable file leaves nothing to parse, so parse throws and the calling test
// fails.
nlohmann::json read_config(const std::string& name) {
    std::ifstream in(std::string(PENDRO_CONFIG) + "/" + name);
    return nlohmann::json::parse(in);
}

// Expands an entry into pairs of manifest key and permission id, then joins their allow lists.
// Order and repeats are kept, so callers can compare the result as a list.
std::vector<std::string> commands_of(const acl::Manifests& m, const std::string& entry) {
    std::vector<std::string> out;
    for (const auto& [key, id] : acl::expand(m, entry))
        for (const auto& c : m.at(key).permissions.at(id).allow) out.push_back(c);
    return out;
}

// Looks at what the default sets leave out as much as at what they grant: vault:default lacks
// three commands, and os:default lacks hostname. Asking for a permission that isn't defined throws
// instead of expanding to nothing.
TEST(PermissionManifests, DefaultSetsAndExceptionsResolveAsDefined) {
    const auto m = acl::load_manifests(read_config("permissions.json"));
    EXPECT_EQ(m.size(), 20u);
    EXPECT_EQ(commands_of(m, "dialog:allow-ask"), std::vector<std::string>{"message"});
    EXPECT_EQ(commands_of(m, "fs:default"),
              (std::vector<std::string>{"mkdir", "scope-app-index", "read_dir", "read_file", "read_text_file",
                                        "read_text_file_lines", "read_text_file_lines_next", "exists",
                                        "scope-app-recursive"}));
    for (const auto& [key, id] : acl::expand(m, "fs:default")) EXPECT_TRUE(m.at(key).permissions.at(id).deny.empty());
    for (const auto& c : commands_of(m, "core:window:default")) {
        // Anything in the window default that isn't a query must be the one exception,
        // internal_toggle_maximize. A new command in that set fails here until it is listed.
        const bool query =
            c.starts_with("is_") || c == "internal_toggle_maximize" ||
            std::set<std::string>{
                "get_all_windows",    "scale_factor",    "inner_position",  "outer_position",  "inner_size",
                "outer_size",         "title",           "current_monitor", "primary_monitor", "monitor_from_point",
                "available_monitors", "cursor_position", "theme",           "activity_name",   "scene_identifier"}
                .count(c);
        EXPECT_TRUE(query) << c;
    }
    const auto os = commands_of(m, "os:default");
    EXPECT_EQ(std::count(os.begin(), os.end(), "hostname"), 0);
    EXPECT_EQ(os.size(), 7u);
    const auto vault = commands_of(m, "vault:default");
    for (const char* left_out : {"destroy", "remove_secret", "remove_store_record"})
        EXPECT_EQ(std::count(vault.begin(), vault.end(), left_out), 0) << left_out;
    EXPECT_EQ(commands_of(m, "shell:default"), std::vector<std::string>{"open"});
    EXPECT_EQ(m.at("fs").permissions.size(), 140u);
    EXPECT_EQ(m.at("fs").sets.size(), 151u);
    EXPECT_EQ(m.at("core:window").permissions.size(), 156u);
    EXPECT_EQ(m.at("dialog").permissions.size(), 10u);
    EXPECT_EQ(m.at("fs").permissions.at("scope-app-recursive").scope_allow.size(), 10u);
    // Two entries are needed, one for the directory itself and one for what lies in it.
    EXPECT_EQ(m.at("fs").permissions.at("scope-download").scope_allow,
              (std::vector<nlohmann::json>{{{"path", "$DOWNLOAD"}}, {{"path", "$DOWNLOAD/*"}}}));
    EXPECT_THROW(acl::expand(m, "fs:allow-everything"), acl::AclError);
}

// Pins the size of the resolved table, in total and per window, so that a change in any capability
// shows up here.
TEST(AccessTable, TheBuiltTableHasTheResolvedShape) {
    const auto& t = built_in_access_table();
    std::size_t grants = 0;
    for (const auto& [key, list] : t.allowed()) grants += list.size();
    EXPECT_EQ(t.allowed().size(), 156u);
    EXPECT_EQ(grants, 472u);
    EXPECT_TRUE(t.denied().empty());
    EXPECT_EQ(t.global_scope_plugins(), std::vector<std::string>{"fs"});

    std::map<std::string, std::size_t> per_window;
    for (const auto& [key, list] : t.allowed())
        for (const auto& w : kWindows) per_window[w] += t.allows(key, w, PageOrigin::local);
    EXPECT_EQ(per_window["main"], 153u);
    EXPECT_EQ(per_window["copilot-popout"], 98u);
    EXPECT_EQ(per_window["pill"], 97u);
    EXPECT_EQ(per_window["meeting-banner"], 98u);

    EXPECT_EQ(t.allowed().at("plugin:event|listen").size(), 10u);
    EXPECT_EQ(t.allowed().at("plugin:deep-link|get_current").size(), 2u);
    EXPECT_EQ(t.allowed().at("plugin:dialog|message").size(), 2u);
    // Grants are listed in capability order: copilot-popout, main, meeting-banner, pill.
    std::vector<std::string> order;
    for (const auto& g : t.allowed().at("plugin:window|show")) order.push_back(g.windows.at(0).text());
    EXPECT_EQ(order, (std::vector<std::string>{"copilot-popout", "main", "meeting-banner", "pill"}));
}

// Goes through every key in the table, so a single grant with the pattern * would fail for
// "settings".
TEST(AccessTable, RemoteOriginsAndOtherLabelsAreGrantedNothing) {
    const auto& t = built_in_access_table();
    for (const auto& [key, list] : t.allowed()) {
        for (const auto& w : kWindows) EXPECT_FALSE(t.allows(key, w, PageOrigin::remote)) << key << " " << w;
        EXPECT_FALSE(t.allows(key, "settings", PageOrigin::local)) << key;
        EXPECT_FALSE(t.allows(key, "", PageOrigin::local)) << key;
    }
}

TEST(AccessTable, KeysMatchByteForByte) {
    const auto& t = built_in_access_table();
    // The exact key is allowed for this window, which gives the refusals below their meaning: they
    // differ from it only in case, a trailing space, the prefix or the separator.
    EXPECT_TRUE(t.allows("plugin:window|set_size", "meeting-banner", PageOrigin::local));
    for (const char* key : {"plugin:Window|set_size", "plugin:window|setSize", "plugin:window|set_size ",
                            "plugin:window|SET_SIZE", "window|set_size", "plugin:window/set_size"})
        EXPECT_FALSE(t.allows(key, "meeting-banner", PageOrigin::local)) << key;
}

// A pattern must cover the whole label, so "main" matches neither "main2" nor "mai". A ? stands
// for exactly one character, which is why "p?ll" refuses "pll", and [!p] takes any character but
// p.
TEST(LabelPattern, GlobsMatchWholeLabels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    } cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"*", "pill", true},
        {"copilot-*", "copilot-popout", true},
        {"copilot-*", "pill", false},
        {"p?ll", "pill", true},
        {"p?ll", "pll", false},
        {"[mp]ill", "pill", true},
        {"[!p]ill", "pill", false},
        {"[a-z]ain", "main", true},
        {"*-banner", "meeting-banner", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelPattern(c.pattern).matches(c.label), c.match) << c.pattern << " " << c.label;
    // An unclosed bracket is refused when the pattern is built, before any label is matched.
    EXPECT_THROW(LabelPattern("[main"), std::invalid_argument);
}

}  // namespace
}  // namespace pendro::platform
