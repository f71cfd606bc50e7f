// Build-time generator: turns the front-end build folder into a compiled-in,
// brotli-compressed perfect-hash table, and icon PNGs into raw RGBA arrays.
//
//   pendro-embed assets --name N --dist DIR --out FILE.cpp --blob FILE.bin [--init-script FILE]...
//   pendro-embed icons --out FILE.cpp --window PNG --tray PNG

#include "platform/asset_table.h"

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pendro::platform::Displacement;
namespace phf = pendro::platform::phf;

namespace {

struct Args {
    std::string mode;
    std::multimap<std::string, std::string> values;

    std::string one(const std::string& key) const {
        auto it = values.find(key);
        if (it == values.end()) throw std::runtime_error("missing --" + key);
        return it->second;
    }
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> out;
        for (auto [it, end] = values.equal_range(key); it != end; ++it) out.push_back(it->second);
        return out;
    }
};

Args parse_args(int argc, char** argv) {
    if (argc < 2) throw std::runtime_error("usage: pendro-embed assets|icons …");
    Args args{argv[1], {}};
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (!key.starts_with("--")) throw std::runtime_error("bad argument " + key);
        args.values.emplace(key.substr(2), argv[i + 1]);
    }
    return args;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
    if (fs::exists(path) && read_file(path) == text) return;
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string brotli(const std::string& data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n\"\n\"";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Inline <script> bodies of an HTML page: each needs a hash in script-src.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = html.find("<script", pos)) != std::string::npos) {
        const size_t tag_end = html.find('>', pos);
        if (tag_end == std::string::npos) break;
        const std::string tag = html.substr(pos, tag_end - pos);
        const size_t close = html.find("</script>", tag_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") == std::string::npos) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return out;
}

struct Phf {
    std::uint64_t key;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slots;  // slot -> index into keys
};

// Hash-and-displace: buckets of about five keys, largest placed first.
std::optional<Phf> try_build_phf(const std::vector<std::string>& keys, std::uint64_t key) {
    const auto len = static_cast<std::uint32_t>(keys.size());
    const std::uint32_t buckets = (len + 4) / 5;
    std::vector<phf::Hashes> hashes;
    std::vector<std::vector<std::size_t>> by_bucket(buckets);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        hashes.push_back(phf::hash(key, keys[i]));
        by_bucket[hashes.back().g % buckets].push_back(i);
    }
    std::vector<std::uint32_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return by_bucket[a].size() > by_bucket[b].size(); });

    Phf out{key, std::vector<Displacement>(buckets), std::vector<std::size_t>(len, SIZE_MAX)};
    for (auto bucket : order) {
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < len && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < len && !placed; ++d2) {
                std::vector<std::uint32_t> taken;
                bool ok = true;
                for (auto i : by_bucket[bucket]) {
                    auto s = phf::slot(hashes[i], {d1, d2}, len);
                    if (out.slots[s] != SIZE_MAX || std::find(taken.begin(), taken.end(), s) != taken.end()) {
                        ok = false;
                        break;
                    }
                    taken.push_back(s);
                }
                if (!ok) continue;
                for (std::size_t j = 0; j < taken.size(); ++j) out.slots[taken[j]] = by_bucket[bucket][j];
                out.displacements[bucket] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return out;
}

Phf build_phf(const std::vector<std::string>& keys) {
    for (std::uint64_t key = 1; key < 1000; ++key)
        if (auto result = try_build_phf(keys, phf::mix(key))) return *result;
    throw std::runtime_error("no perfect hash found");
}

int run_assets(const Args& args) {
    const std::string name = args.one("name");
    const fs::path dist = args.one("dist");
    const fs::path out_cpp = args.one("out");
    const fs::path out_blob = args.one("blob");

    std::vector<std::string> keys;
    std::map<std::string, std::string> files;  // key -> contents
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
        files[key] = read_file(e.path());
        keys.push_back(key);
    }
    if (keys.empty()) throw std::runtime_error("no files under " + dist.string());
    std::sort(keys.begin(), keys.end());
    const Phf table = build_phf(keys);

    std::string blob;
    std::ostringstream entries;
    for (auto index : table.slots) {
        const auto& key = keys[index];
        const auto& data = files[key];
        const std::string packed = brotli(data);
        entries << "    {" << cpp_string(key) << ", blob + " << blob.size() << ", " << packed.size() << ", "
                << data.size() << "},\n";
        blob += packed;
    }

    std::vector<std::string> scripts;
    std::ostringstream global_hashes, script_texts;
    for (const auto& path : args.all("init-script")) {
        scripts.push_back(read_file(path));
        global_hashes << "    {PolicyHash::Kind::script, " << cpp_string(sha256_source(scripts.back())) << "},\n";
        script_texts << "    " << cpp_string(scripts.back()) << ",\n";
    }

    std::ostringstream page_lists, pages;
    int page_count = 0;
    for (const auto& key : keys) {
        if (!key.ends_with(".html")) continue;
        const std::string list = "kPage" + std::to_string(page_count++);
        page_lists << "const PolicyHash " << list << "[] = {\n";
        for (const auto& body : inline_scripts(files[key]))
            page_lists << "    {PolicyHash::Kind::script, " << cpp_string(sha256_source(body)) << "},\n";
        page_lists << "    {PolicyHash::Kind::script, {}}};\n";
        pages << "    {" << cpp_string(key) << ", std::span(" << list << ", std::size(" << list << ") - 1)},\n";
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);

    std::ostringstream disps;
    for (auto d : table.displacements) disps << "    {" << d.d1 << "u, " << d.d2 << "u},\n";

    const std::string sym = "pendro_assets_blob_" + name;
    std::ostringstream cpp;
    cpp << "// Generated by pendro-embed. Do not edit.\n"
        << "// blob sha256 " << hex << " (keeps compiler caches honest about the .incbin)\n"
        << "#include \"platform/asset_table.h\"\n#include <iterator>\n\n"
        << "__asm__(\".section .rodata\\n.balign 16\\n.type " << sym << ", @object\\n"
        << sym << ":\\n.incbin \\\"" << fs::absolute(out_blob).string() << "\\\"\\n.size " << sym << ", " << blob.size()
        << "\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char " << sym << "[];\n\n"
        << "namespace pendro::generated {\nnamespace {\nusing namespace pendro::platform;\n"
        << "const unsigned char* const blob = " << sym << ";\n"
        << "const AssetEntry kEntries[] = {\n"
        << entries.str() << "};\n"
        << "const Displacement kDisplacements[] = {\n"
        << disps.str() << "};\n"
        << "const PolicyHash kGlobalHashes[] = {\n"
        << global_hashes.str() << "    {PolicyHash::Kind::script, {}}};\n"
        << "const std::string_view kInitScripts[] = {\n"
        << script_texts.str() << "    {}};\n"
        << page_lists.str() << "const PageHashes kPages[] = {\n"
        << pages.str() << "    {{}, {}}};\n"
        << "}  // namespace\n\n"
        << "const AssetTable& asset_table_" << name << "() {\n"
        << "    static const AssetTable table{" << table.key << "ULL, kDisplacements, kEntries,\n"
        << "        std::span(kGlobalHashes, std::size(kGlobalHashes) - 1),\n"
        << "        std::span(kPages, std::size(kPages) - 1),\n"
        << "        std::span(kInitScripts, std::size(kInitScripts) - 1)};\n"
        << "    return table;\n}\n\n}  // namespace pendro::generated\n";

    write_if_changed(out_blob, blob);
    write_if_changed(out_cpp, cpp.str());
    return 0;
}

std::string rgba_array(const std::string& name, const fs::path& png, int width, int height, bool opaque) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pixbuf) throw std::runtime_error("cannot decode " + png.string() + ": " + error->message);
    if (gdk_pixbuf_get_width(pixbuf) != width || gdk_pixbuf_get_height(pixbuf) != height ||
        gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        throw std::runtime_error(png.string() + " must be an 8-bit RGBA image of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::ostringstream out;
    out << "const unsigned char " << name << "[" << width * height * 4 << "] = {";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) {
            unsigned value = pixels[y * stride + x];
            if (opaque && x % 4 == 3 && value != 255) throw std::runtime_error(png.string() + " must be opaque");
            out << ((y * width * 4 + x) % 16 ? "" : "\n    ") << value << ",";
        }
    out << "\n};\n";
    g_object_unref(pixbuf);
    return out.str();
}

int run_icons(const Args& args) {
    std::ostringstream cpp;
    cpp << "// Generated by pendro-embed. Do not edit.\n#include \"root/icons.h\"\n\nnamespace pendro {\nnamespace {\n"
        << rgba_array("kWindow", args.one("window"), 16, 16, false)
        << rgba_array("kTray", args.one("tray"), 32, 32, true) << "}  // namespace\n\n"
        << "const IconImage kDefaultWindowIcon{kWindow, 16, 16};\n"
        << "const IconImage kTrayIcon{kTray, 32, 32};\n\n}  // namespace pendro\n";
    write_if_changed(args.one("out"), cpp.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
        const Args args = parse_args(argc, argv);
        if (args.mode == "assets") return run_assets(args);
        if (args.mode == "icons") return run_icons(args);
        throw std::runtime_error("unknown mode " + args.mode);
    } catch (const std::exception& e) {
        std::cerr << "pendro-embed: " << e.what() << "\n";
        return 1;
    }
}
