#pragma once
// The desktop's preferred colour scheme, read from the settings portal over D-Bus.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace kestrin_configurator::utils {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

/// Reads one desktop setting: the reply of the portal's Settings.Read for `name_space` and
/// `key` (a tuple holding one variant), or null when there is no session bus, no portal or
/// the call was refused.
using PortalRead = std::function<VariantPtr(const char* name_space, const char* key)>;

/// The time limit of the portal call.
inline constexpr int kPortalCallLimitMs = 2000;

/// Asks the portal org.freedesktop.portal.Desktop on the session bus.
VariantPtr read_portal_setting(const char* name_space, const char* key);

/// Asks `bus` to start the portal service, without waiting for it and ignoring the outcome.
/// On a fresh session the portal then starts while the window is being built, instead of
/// holding up the first read (a service that runs already answers at once).
void start_portal(GDBusConnection* bus);

/// "light" when the reply holds the number 2 (prefer light), "dark" for everything else:
/// prefer dark (1), no preference, a value of another type, or no reply at all. A variant
/// nested in the reply's variant is unwrapped once.
std::string theme_from_reply(GVariant* reply);

}  // namespace kestrin_configurator::utils

namespace kestrin_configurator {

/// The command get_theme: "light" or "dark", never an error.
std::string get_theme(const utils::PortalRead& read = utils::read_portal_setting);

}  // namespace kestrin_configurator
