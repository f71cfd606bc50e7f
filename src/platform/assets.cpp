/*
 * Serves the embedded front end: finds a table entry for a request path, decompresses it and
 * supplies the hashes for its page policy. Path resolution tries file names first, then the
 * registered route pages, then the index.
 */
#include "platform/assets.h"

#include "base/logging.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace pendro::platform {

namespace {
constexpr std::string_view kLogTarget = "pendro_lib::platform::assets";
}

std::optional<std::string> AssetRecord::get(std::string_view key) const {
    const AssetEntry* entry = find_entry(*table_, key);
    if (!entry) return std::nullopt;
    std::string out(entry->decompressed_size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written.
    size_t size = out.size();
    const auto status =
        BrotliDecoderDecompress(entry->stored_size, entry->data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
    // A stream that fails or yields another length than the table states counts as not found.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != out.size()) return std::nullopt;
    return out;
}

// A page without hashes of its own still gets the global ones.
std::vector<PolicyHash> AssetRecord::hashes_of(std::string_view page_key) const {
    std::vector<PolicyHash> out(table_->global_script_hashes.begin(), table_->global_script_hashes.end());
    for (const auto& page : table_->page_hashes)
        if (page.key == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

std::optional<ServedAsset> AssetRecord::resolve(std::string_view path) const {
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string relative =
        path.empty() ? std::string("index.html") : std::string(path.starts_with('/') ? path.substr(1) : path);

    // "/help/" is tried as "/help", "/help.html" and "/help/index.html"; the first entry that can
    // be read wins.
    const std::array<std::string, 3> candidates = {"/" + relative, "/" + relative + ".html",
                                                   "/" + relative + "/index.html"};
    for (const auto& key : candidates) {
        if (auto body = get(key)) return ServedAsset{key, std::move(*body)};
        log::debug(kLogTarget, "asset {} not found", key);
    }
    // The first segment only: "notes/12" gives "notes", and a path without a slash is taken whole.
    const std::string_view route = std::string_view(relative).substr(0, relative.find('/'));
    for (const auto& [name, key] : route_pages_)
        if (name == route)
            if (auto body = get(key)) return ServedAsset{key, std::move(*body)};
    // An unknown path gets the index, so nullopt comes back only when the index can't be read
    // either.
    if (auto body = get("/index.html")) return ServedAsset{"/index.html", std::move(*body)};
    return std::nullopt;
}

void AssetRecord::serve_route_from(std::string route, std::string key) {
    route_pages_.emplace_back(std::move(route), std::move(key));
}

std::string_view path_without_query(std::string_view path) {
    const auto cut = path.find_first_of("?#");
    return cut == std::string_view::npos ? path : path.substr(0, cut);
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},         {".json", "application/json"}, {".png", "image/png"},
        {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
        {".woff", "font/woff"},       {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".map", "application/json"}, {".jpg", "image/jpeg"},        {".webp", "image/webp"},
    };
    // Endings are compared with case, and the last one counts: "/app.js.map" is JSON, not
    // JavaScript.
    for (const auto& [suffix, type] : kTypes)
        if (key.ends_with(suffix)) return type;
    return "application/octet-stream";
}

}  // namespace pendro::platform
