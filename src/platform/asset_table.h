#pragma once
// The compiled-in front end: a perfect-hash table of brotli streams. The same
// header is used by the build-time generator and by the runtime lookup, so
// both compute exactly the same hash.

#include <cstdint>
#include <span>
#include <string_view>

namespace pendro::platform {

struct PolicyHash {
    enum class Kind { script, style };
    Kind kind;
    std::string_view source;  // "'sha256-…'" ready for a policy directive
};

struct AssetEntry {
    std::string_view key;       // "/index.html", "/assets/…"
    const unsigned char* data;  // complete brotli stream
    std::uint32_t stored_size;
    std::uint32_t decompressed_size;
};

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct PageHashes {
    std::string_view key;
    std::span<const PolicyHash> hashes;
};

struct AssetTable {
    std::uint64_t hash_key;
    std::span<const Displacement> displacements;
    std::span<const AssetEntry> entries;  // in perfect-hash slot order
    std::span<const PolicyHash> global_script_hashes;
    std::span<const PageHashes> page_hashes;
    std::span<const std::string_view> init_scripts;  // injected into every page at document start
};

namespace phf {

struct Hashes {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

constexpr std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr Hashes hash(std::uint64_t key, std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ key;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(h);
    const std::uint64_t b = mix(a ^ key);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

constexpr std::uint32_t slot(const Hashes& h, Displacement d, std::uint32_t len) {
    return (d.d2 + h.f1 * d.d1 + h.f2) % len;
}

}  // namespace phf

// Exact-key lookup: one hash, one comparison.
inline const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
    if (table.entries.empty() || table.displacements.empty()) return nullptr;
    const auto h = phf::hash(table.hash_key, key);
    const auto d = table.displacements[h.g % table.displacements.size()];
    const auto& entry = table.entries[phf::slot(h, d, static_cast<std::uint32_t>(table.entries.size()))];
    return entry.key == key ? &entry : nullptr;
}

}  // namespace pendro::platform
