#include "shell/theme_watch.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "utils/theme.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

struct Watch {
  std::function<void()> changed;
  /// Set by the first change the portal reports: the answer of the start's read, which may
  /// come after it, is then older and dropped.
  bool signalled = false;
};

void on_gtk_setting(GObject*, GParamSpec*, gpointer data) { static_cast<Watch*>(data)->changed(); }

/// Gives the window's decorations the scheme of `reply` (the portal's answer, a tuple
/// holding the value's variant, or null), read as get_theme reads it.
void follow_scheme(Watch* watch, GVariant* reply) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  const gboolean dark = utils::theme_from_reply(reply) == "dark";
  g_signal_handlers_block_by_func(settings, reinterpret_cast<gpointer>(on_gtk_setting), watch);
  g_object_set(settings, kPreferDark, dark, nullptr);
  g_signal_handlers_unblock_by_func(settings, reinterpret_cast<gpointer>(on_gtk_setting), watch);
}

void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_variant_get_child(parameters, 0, "&s", &name_space);
  g_variant_get_child(parameters, 1, "&s", &key);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kColorScheme) {
    auto* watch = static_cast<Watch*>(data);
    watch->signalled = true;
    GVariant* value = g_variant_get_child_value(parameters, 2);
    utils::VariantPtr reply(g_variant_ref_sink(g_variant_new_tuple(&value, 1)));
    g_variant_unref(value);
    follow_scheme(watch, reply.get());
    watch->changed();
  }
}

void on_first_read(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  utils::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  if (!watch->signalled) follow_scheme(watch, reply.get());
}

}  // namespace

void watch_theme(std::function<void()> changed) {
  auto* watch = new Watch{std::move(changed)};  // lives as long as the process
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), watch);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_gtk_setting), watch);
  }
  // The connection is kept for the life of the process, with the subscription.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    follow_scheme(watch, nullptr);  // no desktop to ask: the page's scheme is dark too
    return;
  }
  g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
                                     "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_portal_signal, watch, nullptr);
  // Without waiting: the window is built and the page loads meanwhile.
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", kNamespace, kColorScheme),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, utils::kPortalCallLimitMs, nullptr,
                         on_first_read, watch);
}

}  // namespace kestrin_configurator::shell
