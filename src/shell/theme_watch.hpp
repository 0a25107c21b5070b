#pragma once
// Watches the desktop's colour scheme and theme: the settings portal's SettingChanged
// signal for org.freedesktop.appearance color-scheme, and GtkSettings' theme name and
// dark-theme preference. Each change calls `changed` on the main thread; the page then
// asks get_theme again.

#include <functional>

namespace kestrin_configurator::shell {

/// Starts watching for the life of the process (main thread, after the toolkit is up).
void watch_theme(std::function<void()> changed);

}  // namespace kestrin_configurator::shell
