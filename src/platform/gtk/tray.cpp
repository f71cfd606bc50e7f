/*
 * Puts an icon with a menu into the desktop's tray over the D-Bus session bus, using the
 * StatusNotifierItem and dbusmenu interfaces. One heap-allocated state object sits behind both
 * exported objects: GDBus gets its raw pointer and calls static functions that read the icon,
 * tooltip and menu items from it on demand. Creation exports the icon, claims a bus name and then
 * watches for the tray host, which is told that name whenever it appears; the menu object is
 * exported at the first set_menu call. Clicks come back as D-Bus method calls and end in the two
 * handlers. Nothing is locked, because GDBus runs the callbacks on the main context current at
 * registration, so the public methods belong on that same thread.
 */
#include "platform/gtk/tray.h"

#include "base/logging.h"
#include "base/panic.h"

#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pendro::platform::gtk {

namespace {

constexpr std::string_view kTarget = "pendro_lib::platform::tray";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice, in the item's Menu property and when set_menu exports the object; the two must agree
// or the host looks for the menu at an empty path.
constexpr const char* kMenuPath = "/MenuBar";
// Serves both as the bus name to watch and as the interface name of the registration call.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// GDBus checks calls against this description before the callbacks run, so every property or
// method added here also needs a branch in item_property or item_method. create() registers
// interfaces[0], so this interface has to stay first in the node.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The signatures here are a contract with menu_method: GDBus rejects calls whose arguments don't
// match, which is why the g_variant_get formats there need no checks of their own, and the reply
// tuples must have exactly the out types. For example, GetLayout declares u and (ia{sv}av), so its
// reply is built as (u(ia{sv}av)).
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
 </interface>
</node>)xml";

}  // namespace

// GDBus holds this object's raw address as user data, so it must not move or be copied. It lives
// behind a unique_ptr, and handing that pointer from create() to SniTray leaves the address
// unchanged.
struct SniTray::Impl {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* item_info = nullptr;
    GDBusNodeInfo* menu_info = nullptr;
    // For this id and the three below, zero means that step has not happened; the destructor and
    // set_menu rely on it.
    guint item_registration = 0;
    guint menu_registration = 0;
    guint name_owner = 0;
    guint watcher_watch = 0;
    std::string name;
    TrayConfig config;
    std::vector<unsigned char> argb;  // the icon in network byte order
    int width = 0, height = 0;
    std::vector<TrayMenuItem> items;  // dbusmenu id = index + 1
    std::function<void(const std::string&)> menu_handler;
    std::function<void(const TrayIconEvent&)> icon_handler;

    // Callbacks carrying this object's address are cut off before the members go away. The
    // connection's reference is dropped last, since unregistering the objects still needs it. The
    // checks also let a half-built object be destroyed, as when create() fails to export the icon
    // and only the bus and the two parsed descriptions are set.
    ~Impl() {
        if (watcher_watch) g_bus_unwatch_name(watcher_watch);
        if (name_owner) g_bus_unown_name(name_owner);
        if (item_registration) g_dbus_connection_unregister_object(bus, item_registration);
        if (menu_registration) g_dbus_connection_unregister_object(bus, menu_registration);
        if (item_info) g_dbus_node_info_unref(item_info);
        if (menu_info) g_dbus_node_info_unref(menu_info);
        if (bus) g_object_unref(bus);
    }

    // Builds an array holding one picture. The bytes are copied into the variant, and width *
    // height * 4 must equal argb.size() for a host to read them properly; create() fills all three
    // from the same image.
    GVariant* pixmaps() const {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&b, "(ii@ay)", width, height, bytes);
        return g_variant_builder_end(&b);
    }

    // --- the item -----------------------------------------------------------

    static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view p = property;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(self->config.id.c_str());
        // The title and the tooltip share one configured text.
        if (p == "Title") return g_variant_new_string(self->config.tooltip.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconName") return g_variant_new_string("");
        if (p == "IconPixmap") return self->pixmaps();
        // Tells the host that the item does more than open a menu, so a primary click should
        // arrive as Activate.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // The path is announced from the start, even though nothing is exported there until
        // set_menu first succeeds.
        if (p == "Menu") return g_variant_new_object_path(kMenuPath);
        if (p == "ToolTip") {
            // The tooltip structure is icon name, icon pictures, title and body. Only the title is
            // filled; g_variant_new consumes the empty builder, so it needs no clearing.
            GVariantBuilder empty;
            g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
            return g_variant_new("(sa(iiay)ss)", "", &empty, self->config.tooltip.c_str(), "");
        }
        // Not reached for the properties declared in kItemXml, since each has a branch above.
        return nullptr;
    }

    // Turns the host's three activation calls into left, middle and right button events; the
    // coordinates sent along are not read. An invocation must be answered exactly once, so each
    // path replies once.
    static void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view m = method;
        TrayIconEvent event;
        if (m == "Activate") {
            event.button = TrayIconEvent::Button::left;
        } else if (m == "SecondaryActivate") {
            event.button = TrayIconEvent::Button::middle;
        } else if (m == "ContextMenu") {
            event.button = TrayIconEvent::Button::right;
        } else {
            // Scroll is the one declared method that lands here: it gets an empty reply and raises
            // no event.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Replying before the handler runs keeps the host from waiting on whatever the handler
        // does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (self->icon_handler) guarded([&] { self->icon_handler(event); });
    }

    // --- the menu -----------------------------------------------------------

    GVariant* item_properties(std::size_t index) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        const auto& item = items[index];
        if (item.separator) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        }
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        return g_variant_builder_end(&props);
    }

    // Builds a tree one level deep: a root with id 0 and every item as its direct child with an
    // empty child list. Items Open, separator, Quit become ids 1, 2 and 3, so a click on Quit
    // arrives as 3 and clicked() turns it back into items[2].
    GVariant* layout() const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        for (std::size_t i = 0; i < items.size(); ++i) {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
            g_variant_builder_add(&children, "v",
                                  g_variant_new("(i@a{sv}av)", static_cast<int>(i + 1), item_properties(i), &none));
        }
        GVariantBuilder root;
        g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
        // Marks the root as having children to show.
        g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_new("(i@a{sv}av)", 0, g_variant_builder_end(&root), &children);
    }

    // All answers are constants, so unlike item_property this needs no user data. A property added
    // to kMenuXml needs a branch here.
    static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer) {
        const std::string_view p = property;
        if (p == "Version") return g_variant_new_uint32(3);
        if (p == "TextDirection") return g_variant_new_string("ltr");
        if (p == "Status") return g_variant_new_string("normal");
        if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // Ids come from another process and may be stale, for instance after set_menu installed a
    // shorter list, so anything outside 1 to items.size() is dropped. Testing id < 1 first
    // matters: a negative id cast to size_t would become huge. Separators and clicks without a
    // handler are ignored too.
    void clicked(int id) {
        if (id < 1 || static_cast<std::size_t>(id) > items.size()) return;
        const auto& item = items[static_cast<std::size_t>(id - 1)];
        if (!item.separator && menu_handler) guarded([&] { menu_handler(item.id); });
    }

    static void menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view m = method;
        if (m == "GetLayout") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, self->layout()));
        } else if (m == "GetGroupProperties") {
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            // The iterator is allocated by g_variant_get and must be freed below; the null after
            // it skips the list of property names.
            GVariantIter* ids = nullptr;
            g_variant_get(parameters, "(aias)", &ids, nullptr);
            gint32 id = 0;
            // Ids with no item behind them, the root's 0 included, are left out of the answer
            // instead of failing the whole call.
            while (g_variant_iter_next(ids, "i", &id))
                if (id >= 1 && static_cast<std::size_t>(id) <= self->items.size())
                    g_variant_builder_add(&out, "(i@a{sv})", id,
                                          self->item_properties(static_cast<std::size_t>(id - 1)));
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
        } else if (m == "GetProperty") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_string("")));
        } else if (m == "Event") {
            gint32 id = 0;
            const gchar* event_id = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (std::string_view(event_id) == "clicked") self->clicked(id);
        } else if (m == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            // Clicks are gathered first and run only after the iterator is freed and the reply is
            // sent, in the order the host listed them.
            std::vector<int> clicked;
            gint32 id = 0;
            const gchar* event_id = nullptr;
            GVariant* payload = nullptr;
            guint32 timestamp = 0;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, &payload, &timestamp)) {
                if (std::string_view(event_id) == "clicked") clicked.push_back(id);
                // g_variant_iter_next hands out a new reference for the v on each round, while the
                // &s string is only borrowed, so the payload alone is released here.
                g_variant_unref(payload);
            }
            g_variant_iter_free(events);
            // A null for an array format stands for an empty array, so no id is reported as
            // failed.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
            for (int c : clicked) self->clicked(c);
        } else if (m == "AboutToShow") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (m == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
        } else {
            // Every method in kMenuXml has a branch above; this answers one that is declared there
            // without being handled here, so that its caller still gets a reply.
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "unknown method");
        }
    }

    // --- registration with the tray host ------------------------------------

    static void watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The call is asynchronous and passes no user data, so a reply that arrives after the tray
        // is destroyed touches none of its state.
        g_dbus_connection_call(connection, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &Impl::registered, nullptr);
    }

    // Only logs the outcome. The finish call returns either a reply, which has to be released, or
    // null with error set, which has to be freed.
    static void registered(GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
            g_variant_unref(reply);
            log::info(kTarget, "tray · registered with the tray host");
        } else {
            log::warn(kTarget, "tray · the tray host refused the icon: {}", error->message);
            g_error_free(error);
        }
    }
};

// Returns null when there is no session bus or the icon can't be exported; both are logged, and
// the caller goes on without a tray. icon.rgba must hold width * height * 4 bytes, which are
// copied, so the image isn't needed afterwards.
std::unique_ptr<SniTray> SniTray::create(const TrayConfig& config, const IconImage& icon) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        log::info(kTarget, "tray · no session bus, running without a tray icon: {}", error ? error->message : "");
        if (error) g_error_free(error);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // From here the bus reference belongs to impl, so the early return below releases it through
    // the destructor.
    impl->bus = bus;
    impl->config = config;
    impl->width = static_cast<int>(icon.width);
    impl->height = static_cast<int>(icon.height);
    // Reorders each pixel from RGBA to ARGB, so the bytes 10 20 30 FF become FF 10 20 30. Written
    // byte by byte, the result is the same on any processor. The product is taken in size_t so
    // that large dimensions don't overflow a narrower type.
    for (std::size_t i = 0; i < std::size_t{icon.width} * icon.height; ++i) {
        const unsigned char* p = icon.rgba + i * 4;
        impl->argb.insert(impl->argb.end(), {p[3], p[0], p[1], p[2]});
    }
    // The process id keeps names of separate processes apart. The ending is fixed, and the session
    // connection is shared within a process, so a second tray alive in the same process would fail
    // to export at kItemPath.
    impl->name = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
    impl->item_info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    impl->menu_info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);

    // The null is the property setter: everything in the XML is read-only.
    static const GDBusInterfaceVTable item_vtable = {&Impl::item_method, &Impl::item_property, nullptr, {}};
    impl->item_registration = g_dbus_connection_register_object(bus, kItemPath, impl->item_info->interfaces[0],
                                                                &item_vtable, impl.get(), nullptr, &error);
    if (!impl->item_registration) {
        log::warn(kTarget, "tray · could not export the icon: {}", error->message);
        g_error_free(error);
        return nullptr;
    }
    // The name is claimed only after the object is exported, so a host that follows the name finds
    // the icon there. The watch comes last because its callback sends this name to the host.
    impl->name_owner = g_bus_own_name_on_connection(bus, impl->name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                    nullptr, nullptr, nullptr);
    impl->watcher_watch = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                         &Impl::watcher_appeared, nullptr, impl.get(), nullptr);
    return std::unique_ptr<SniTray>(new SniTray(std::move(impl)));
}

SniTray::SniTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SniTray::~SniTray() = default;

// Returns nothing on success, or a message if the export fails. The first call exports the menu
// object; later ones only swap the list, since the callbacks read items at the time of each call.
// After a failure the registration id stays zero, so the next call tries the export again with its
// own list.
std::optional<std::string> SniTray::set_menu(std::vector<TrayMenuItem> items) {
    impl_->items = std::move(items);
    if (impl_->menu_registration) return std::nullopt;
    static const GDBusInterfaceVTable menu_vtable = {&Impl::menu_method, &Impl::menu_property, nullptr, {}};
    GError* error = nullptr;
    impl_->menu_registration = g_dbus_connection_register_object(impl_->bus, kMenuPath, impl_->menu_info->interfaces[0],
                                                                 &menu_vtable, impl_.get(), nullptr, &error);
    if (!impl_->menu_registration) {
        std::string message = fmt::format("could not export the tray menu: {}", error->message);
        g_error_free(error);
        return message;
    }
    return std::nullopt;
}

// The handler gets the clicked item's own id string, not its dbusmenu number. A new handler
// replaces the old one, and clicks that arrive while none is set are dropped.
void SniTray::on_menu_event(std::function<void(const std::string&)> handler) {
    impl_->menu_handler = std::move(handler);
}
void SniTray::on_icon_event(std::function<void(const TrayIconEvent&)> handler) {
    impl_->icon_handler = std::move(handler);
}
// The name fixed in create(), the same one the tray host is given.
std::string SniTray::bus_name() const { return impl_->name; }

}  // namespace pendro::platform::gtk
