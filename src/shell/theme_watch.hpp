#pragma once
// Watches the desktop's colour scheme and theme: the settings portal's SettingChanged
// signal for org.freedesktop.appearance color-scheme, and GtkSettings' theme name and
// dark-theme preference. Each change calls `changed` on the main thread; the page then
// asks get_theme again.
//
// The window's own decorations (the title bar the toolkit draws, its dialogs) follow the
// scheme the page follows: GtkSettings' gtk-application-prefer-dark-theme is set from the
// portal's color-scheme, read once at the start and then taken from each change, with the
// reading of get_theme ("light" only for prefer light). Setting it is not reported as a
// change of its own.

#include <functional>

namespace kestrin_configurator::shell {

/// Starts watching for the life of the process (main thread, after the toolkit is up).
void watch_theme(std::function<void()> changed);

}  // namespace kestrin_configurator::shell
