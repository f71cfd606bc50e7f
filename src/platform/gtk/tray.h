#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported over the dbusmenu protocol. Trays that host such items report a
// left click as Activate, which is what brings the window back.

#include "platform/context.h"
#include "platform/host.h"

#include <memory>

namespace pendro::platform::gtk {

class SniTray final : public TrayIcon {
public:
    // nullptr when there is no session bus: the program runs without a tray.
    static std::unique_ptr<SniTray> create(const TrayConfig& config, const IconImage& icon);
    ~SniTray() override;

    std::optional<std::string> set_menu(std::vector<TrayMenuItem> items) override;
    void on_menu_event(std::function<void(const std::string& id)> handler) override;
    void on_icon_event(std::function<void(const TrayIconEvent&)> handler) override;

    // The bus name the item is exported under.
    std::string bus_name() const;

    struct Impl;

private:
    explicit SniTray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pendro::platform::gtk
