#pragma once
// AppWindow: the application's one window "main" around the web view.
//
// Title "Kestrin Configurator for v2", 800 x 600 logical pixels, created hidden (the page
// sizes and shows it at the end of its start-up); resizable, decorated, closable, takes
// focus, in the task bar, not centred and not kept above; the theme follows the desktop.
// Files dropped from the desktop are refused before the web view sees them; drag and drop
// inside the page is left to the page. Closing the window calls `on_closed`.
//
// A size the page asks for is kept inside the work area of the monitor the window is on,
// its decorations (the window manager's frame, or the title bar the toolkit draws itself)
// counted: the window is made smaller where the whole size does not fit. Where the window
// can place itself (X11), a mapped window is also moved back inside that area. Under
// Wayland the compositor places the window and tells it neither its place nor its work
// area, and a larger size grows from the window's top-left corner: where the size may not
// stay whole from there (window_fit.hpp, grown_size_leaves), the window is maximized, and
// a later size that fits ends that maximized state again (one the user chose is kept).

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "bridge/bridge.hpp"
#include "shell/web_view.hpp"
#include "shell/window_fit.hpp"

namespace kestrin_configurator::shell {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Kestrin Configurator for v2";
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;

/// Gives every window of the program the application's icon, from the icons compiled in
/// (the X11 window property _NET_WM_ICON; a Wayland desktop takes the icon of the desktop
/// entry its application id names).
void use_application_icon();

class AppWindow final : public bridge::Window {
public:
  AppWindow(WebView& web, std::function<void()> on_closed);
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  GtkWindow* gtk() const noexcept { return window_; }

  /// Sets the size in logical pixels (main thread).
  void set_size(int width, int height) override;
  /// Shows the window; `shown` runs once it is mapped (at once when it already is).
  void show(std::function<void()> shown) override;
  bool mapped() const;

private:
  /// Sizes the window to the size the page last asked for, as far as it fits the work area.
  void fit(int width, int height);
  /// The window's size with its decorations.
  Size outer_size() const;
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkWindow* window_;
  std::function<void()> on_closed_;
  std::vector<std::function<void()>> waiting_;
  /// The size the page asked for last (logical pixels), before it was fitted.
  int asked_width_ = kWindowWidth;
  int asked_height_ = kWindowHeight;
  bool shown_once_ = false;
  /// The size with decorations at which the window was first shown, that is placed.
  Size placed_;
  /// The window was maximized because the page's size might not have stayed whole.
  bool maximized_to_fit_ = false;
};

}  // namespace kestrin_configurator::shell
