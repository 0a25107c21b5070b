/*
 * Asks the desktop's settings portal for the colour scheme and reduces the answer to "light" or
 * "dark". get_theme calls the reader it is given and hands the reply to theme_from_reply; a failed
 * read travels as a null pointer and ends as "dark". start_portal is a separate request that does
 * not block.
 */
#include "utils/theme.hpp"

namespace kestrin_configurator::utils {

VariantPtr read_portal_setting(const char* name_space, const char* key) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", name_space, key),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalCallLimitMs, nullptr, &error);
  // A failed call leaves reply null, which is all the caller learns of it; the error text is
  // dropped.
  g_clear_error(&error);
  g_object_unref(bus);
  return VariantPtr(reply);
}

void start_portal(GDBusConnection* bus) {
  // With no callback GIO marks the message as expecting no reply, so nothing has to be collected
  // later.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "StartServiceByName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kPortalCallLimitMs, nullptr, nullptr, nullptr);
}

std::string theme_from_reply(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return "dark";
  VariantPtr value(g_variant_get_child_value(reply, 0));  // the variant of the tuple
  VariantPtr inner(g_variant_get_variant(value.get()));   // what it holds
  // A doubly wrapped reply (<<uint32 2>>) leaves <uint32 2> in inner at this point, and one more
  // unwrapping reaches the number.
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    // The nested value is fetched with its own reference before reset releases the outer one.
    inner.reset(g_variant_get_variant(inner.get()));
  }
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner.get()) == 2) {
    return "light";
  }
  return "dark";
}

}  // namespace kestrin_configurator::utils

namespace kestrin_configurator {

std::string get_theme(const utils::PortalRead& read) {
  utils::VariantPtr reply = read("org.freedesktop.appearance", "color-scheme");
  return utils::theme_from_reply(reply.get());
}

}  // namespace kestrin_configurator
