#pragma once
// The embedded front end as the shell serves it: request paths resolved to
// table keys (with the fallback that lets client-side routes work), entries
// decompressed on every request, and the policy hashes of each page.

#include "platform/asset_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendro::platform {

struct ServedAsset {
    std::string key;   // the table key that answered, e.g. "/index.html"
    std::string body;  // decompressed bytes
};

class AssetRecord {
public:
    explicit AssetRecord(const AssetTable& table) : table_(&table) {}

    // Decompressed bytes of the entry with exactly this key.
    std::optional<std::string> get(std::string_view key) const;
    // The global script hashes plus the page's own.
    std::vector<PolicyHash> hashes_of(std::string_view page_key) const;
    std::span<const AssetEntry> entries() const { return table_->entries; }
    std::span<const std::string_view> init_scripts() const { return table_->init_scripts; }

    // A request path (query already removed) to the served file.
    std::optional<ServedAsset> resolve(std::string_view path) const;

    // Addresses under `route` (its first segment) that name no file get the
    // page `key` instead of the index, when the table holds it: the companion
    // windows' own entry.
    void serve_route_from(std::string route, std::string key);

private:
    const AssetTable* table_;
    std::vector<std::pair<std::string, std::string>> route_pages_;
};

// The part of an address that takes part in the lookup: no query, no fragment.
std::string_view path_without_query(std::string_view path);

std::string_view content_type_for(std::string_view key);

}  // namespace pendro::platform
