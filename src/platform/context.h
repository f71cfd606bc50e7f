#pragma once
// What the program hands the shell at start-up: configuration, embedded
// assets, icons and package information, assembled once on the context thread.

#include "platform/assets.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pendro::platform {

struct WindowConfig {
    std::string label;
    std::string url;  // a page of the embedded front end
    std::string title;
    double width = 800;
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    bool centered = false;
    bool dark = false;
};

struct TrayConfig {
    std::string id;
    std::string icon_path;
    std::string tooltip;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
};

struct SecurityConfig {
    std::string csp;      // release builds
    std::string dev_csp;  // development builds
    std::vector<std::string> capabilities;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::optional<TrayConfig> tray;
    std::string dev_url;  // empty in release builds
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    nlohmann::ordered_json plugins;
};

struct IconImage {
    const unsigned char* rgba;  // width × height × 4, rows top to bottom
    std::uint32_t width;
    std::uint32_t height;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // "MAJOR.MINOR.PATCH" only; anything else is refused.
    static std::optional<SemVer> parse(std::string_view text);
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInformation {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string internal_name;
};

struct ApplicationContext {
    AppConfig config;
    std::unique_ptr<AssetRecord> assets;
    IconImage default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon;  // absent
    IconImage tray_icon;
    PackageInformation package_info;
    std::optional<std::vector<std::string>> plugin_scripts;  // absent: bindings load as modules

    const WindowConfig* window(std::string_view label) const;
    // The policy this build serves its pages with.
    const std::string& served_policy() const;
};

}  // namespace pendro::platform
