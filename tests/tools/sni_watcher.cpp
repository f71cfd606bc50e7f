// A tray host for tests: owns the StatusNotifierWatcher name on the session
// bus and prints "REGISTERED <bus name>" for every item that registers.

#include <gio/gio.h>

#include <cstdio>

namespace {

// GDBus checks incoming calls against this description, so the handlers below see only the names
// and argument types listed here. The object is registered with the first interface of the node,
// so this one has to stay first.
constexpr const char* kXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)xml";

void method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    if (g_str_equal(name, "RegisterStatusNotifierItem")) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        std::printf("REGISTERED %s %s\n", service, sender);
        // Standard output to a pipe is fully buffered, so without the flush a test waiting for the
        // line would not see it.
        std::fflush(stdout);
    }
    // Both methods end here with an empty reply; a call left unanswered would keep the item
    // waiting until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
    // Items that ask whether a tray host exists are told yes.
    return g_variant_new_boolean(TRUE);
}

}  // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    static const GDBusInterfaceVTable vtable = {method, property, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name appear can
    // call it at once.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("WATCHING\n");
            std::fflush(stdout);
        },
        nullptr, nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
