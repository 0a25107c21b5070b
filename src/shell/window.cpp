#include "shell/window.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

#include "shell/page_files.hpp"
#include "shell/window_fit.hpp"

namespace kestrin_configurator::shell {

namespace {

/// The monitor the window is on; before it is shown, the one the desktop will most likely
/// show it on (the primary one, else the first).
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

void take_titlebar(GtkWidget* child, gpointer found) {
  if (gtk_style_context_has_class(gtk_widget_get_style_context(child), GTK_STYLE_CLASS_TITLEBAR)) {
    *static_cast<GtkWidget**>(found) = child;
  }
}

/// What lies around the size that gtk_window_resize sets: the window manager's frame (X11)
/// and the title bar the toolkit draws itself (client-side decorations, as under Wayland),
/// an internal child of the window. The toolkit's shadow lies outside the window as the
/// desktop places it and is not counted.
Size decorations_of(GtkWindow* window) {
  Size extra;
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    extra.width = std::max(0, frame.width - gdk_window_get_width(surface));
    extra.height = std::max(0, frame.height - gdk_window_get_height(surface));
  }
  GtkWidget* titlebar = nullptr;
  gtk_container_forall(GTK_CONTAINER(window), take_titlebar, &titlebar);
  if (titlebar != nullptr && gtk_widget_get_visible(titlebar)) {
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(titlebar, &minimum, &natural);
    extra.height += natural;
  }
  return extra;
}

/// A drag that starts outside the program (files from the desktop) is refused; one that
/// starts inside the page goes on to the web view.
gboolean refuse_outside_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean refuse_outside_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

void use_application_icon() {
  GList* icons = nullptr;
  for (const PageFile& file : icon_files()) {
    auto bytes = decompress(file);
    if (!bytes) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
    const bool read = gdk_pixbuf_loader_close(loader, nullptr) && written;  // closed in every case
    if (GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      icons = g_list_append(icons, g_object_ref(icon));
    }
    g_object_unref(loader);
  }
  if (icons != nullptr) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

AppWindow::AppWindow(WebView& web, std::function<void()> on_closed)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), on_closed_(std::move(on_closed)) {
  gtk_window_set_title(window_, kWindowTitle);
  gtk_window_set_role(window_, kWindowLabel);
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, TRUE);
  gtk_window_set_deletable(window_, TRUE);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, TRUE);
  gtk_window_set_skip_taskbar_hint(window_, FALSE);
  gtk_window_set_keep_above(window_, FALSE);
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);

  GtkWidget* view = web.widget();
  g_signal_connect(view, "drag-motion", G_CALLBACK(refuse_outside_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(refuse_outside_drop), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);  // the window itself stays hidden

  // Realized but not shown: the window exists for the desktop (and for tests that look
  // for it by title) while the page starts.
  gtk_widget_realize(GTK_WIDGET(window_));

  g_signal_connect(window_, "map-event", G_CALLBACK(&AppWindow::on_map_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&AppWindow::on_destroy), this);
}

void AppWindow::set_size(int width, int height) {
  asked_width_ = width;
  asked_height_ = height;
  fit(width, height);
}

void AppWindow::fit(int width, int height) {
  Size size{width, height};
  bool maximize = false;
  if (GdkMonitor* monitor = monitor_of(window_)) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    const Area area{work.x, work.y, work.width, work.height};
    const Size extra = decorations_of(window_);
    size = fit_size(size, extra, area);
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)))) {
      // An X11 window places itself: a mapped one is moved back inside.
      if (mapped()) {
        Point at;
        gtk_window_get_position(window_, &at.x, &at.y);
        const Point inside = fit_origin(at, {size.width + extra.width, size.height + extra.height}, area);
        if (!(inside == at)) gtk_window_move(window_, inside.x, inside.y);
      }
    } else {
      // A Wayland compositor ignores a client's position and tells it none, and its work area
      // (the monitor without its panels) is not known here either: a size that may not stay
      // whole from where the window is becomes a maximized window, which the compositor fits
      // into its work area.
      const Size wanted{width + extra.width, height + extra.height};
      maximize = grown_size_leaves(mapped() ? placed_ : wanted, wanted, area);
    }
  }
  gtk_window_set_default_size(window_, size.width, size.height);
  gtk_window_resize(window_, size.width, size.height);
  if (maximize && !gtk_window_is_maximized(window_)) {
    maximized_to_fit_ = true;
    gtk_window_maximize(window_);
  } else if (!maximize && std::exchange(maximized_to_fit_, false)) {
    gtk_window_unmaximize(window_);  // back at its place, at the size set above
  }
}

Size AppWindow::outer_size() const {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  const Size extra = decorations_of(window_);
  return {width + extra.width, height + extra.height};
}

bool AppWindow::mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }

void AppWindow::show(std::function<void()> shown) {
  if (mapped()) {
    shown();
    return;
  }
  waiting_.push_back(std::move(shown));
  gtk_widget_show(GTK_WIDGET(window_));
}

gboolean AppWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  // A window manager's frame is known once the window is shown: the size asked for before
  // is fitted again with it, once (later maps keep the size the user gave the window).
  if (!std::exchange(w->shown_once_, true)) {
    w->placed_ = w->outer_size();  // the size the desktop placed it with
    w->fit(w->asked_width_, w->asked_height_);
  }
  auto waiting = std::move(w->waiting_);
  w->waiting_.clear();
  for (auto& shown : waiting) shown();
  return FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<AppWindow*>(self);
  if (w->on_closed_) w->on_closed_();
}

}  // namespace kestrin_configurator::shell
