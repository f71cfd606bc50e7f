/*
 * Builds the application context from compile-time constants and the asset record the caller
 * passes in. configuration() supplies the window, security, tray, bundle and plugin settings;
 * generated_context() adds the assets, the package details and the icons. run.cpp calls this
 * through generate_context_on_thread() and later reads the updater and identity settings back out
 * of the result.
 */
#include "root/manifest.h"

#include "base/build_settings.h"
#include "root/icons.h"
#include "base/panic.h"
#include "platform/csp.h"

namespace pendro {

using namespace platform;

namespace {

AppConfig configuration() {
    AppConfig c;
    c.product_name = "Pendro";
    c.version = std::string(kAppVersion);
    c.identifier = "app.pendro.desktop";

    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Pendro";
    main.width = 1280;
    main.height = 800;
    main.min_width = 960;
    main.min_height = 600;
    main.centered = true;
    main.dark = true;
    c.windows = {main};

    c.security.csp = production_policy(build::kBackendUrl);
    // Set in development builds only; in others dev_csp keeps its default.
    if constexpr (build::kDevBuild) c.security.dev_csp = development_policy(build::kBackendUrl, build::kDevServerUrl);
    c.security.capabilities = {"main-capability", "pill-capability", "meeting-banner-capability",
                               "copilot-popout-capability"};

    c.tray = TrayConfig{"main-tray", "icons/tray.png", "Pendro", true, true};
    c.dev_url = std::string(build::kDevServerUrl);
    c.frontend_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    // start() in run.cpp looks up "updater", "endpoints" (element 0) and "pubkey" by these names,
    // so a rename here must be made there too.
    c.plugins = {
        {"deep-link", {{"desktop", {{"schemes", {"pendro"}}}}}},
        {"updater",
         {{"endpoints", {std::string(build::kUpdateEndpoint)}}, {"pubkey", std::string(build::kUpdatePublicKey)}}},
    };
    return c;
}

}  // namespace

ApplicationContext generated_context(AssetRecord assets) {
    ApplicationContext context;
    context.config = configuration();
    context.assets = std::make_unique<AssetRecord>(std::move(assets));

    const auto version = SemVer::parse(kAppVersion);
    // A malformed kAppVersion stops start-up here, before the empty result could be dereferenced.
    if (!version) panic("the built-in version does not parse");
    context.package_info = {"Pendro", *version, "Pendro", "Pendro — AI meeting companion", "pendro"};

    context.default_window_icon = kDefaultWindowIcon;
    context.tray_icon = kTrayIcon;
    return context;
}

ApplicationContext generate_context_on_thread(AssetRecord assets) { return generated_context(std::move(assets)); }

}  // namespace pendro
