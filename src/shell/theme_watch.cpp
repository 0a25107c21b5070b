#include "shell/theme_watch.hpp"

#include <gtk/gtk.h>

#include <string_view>

namespace kestrin_configurator::shell {

namespace {

struct Watch {
  std::function<void()> changed;
};

void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_variant_get_child(parameters, 0, "&s", &name_space);
  g_variant_get_child(parameters, 1, "&s", &key);
  if (std::string_view(name_space) == "org.freedesktop.appearance" && std::string_view(key) == "color-scheme") {
    static_cast<Watch*>(data)->changed();
  }
}

void on_gtk_setting(GObject*, GParamSpec*, gpointer data) { static_cast<Watch*>(data)->changed(); }

}  // namespace

void watch_theme(std::function<void()> changed) {
  auto* watch = new Watch{std::move(changed)};  // lives as long as the process
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
                                       "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_portal_signal, watch, nullptr);
  }
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), watch);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_gtk_setting), watch);
  }
}

}  // namespace kestrin_configurator::shell
