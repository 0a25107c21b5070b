#pragma once
// Routes the messages of GLib, GTK and WebKit (g_log, g_warning, g_critical, ...) into the
// logging facade under the event-loop runner's target, so that they are written as the
// same coloured line as every other message (and capped at error like that target).

namespace kestrin_configurator::shell {

/// Installs the GLib log writer; call once, before the toolkit is initialised.
void route_glib_messages();

}  // namespace kestrin_configurator::shell
