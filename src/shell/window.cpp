#include "shell/window.hpp"

namespace kestrin_configurator::shell {

namespace {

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
  gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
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
