#pragma once
// The desktop around the window, for the window tests.
//
// FakePortal: the desktop settings portal on the test's session bus, answering
// Settings.Read for org.freedesktop.appearance color-scheme with the value the test set and
// sending SettingChanged when the test changes it. It takes the portal's bus name for the
// rest of the test program, so that no real portal is started in its place; it must take
// it before any program asks for the portal (the desktop tests run on a bus of their own).
//
//   FakePortal* portal = FakePortal::instance();   // null when the name was taken already
//   portal->set_color_scheme(1);                    // prefer dark, and SettingChanged
//
// Compositor: a headless Wayland compositor (weston) with one output of the given size, in a
// runtime folder of its own; env() is what a client needs to reach it. It places windows as
// weston does by default (at a random place of its work area, below its 32 px panel), and
// scene() reads what it shows through its debug protocol:
//
//   Compositor wayland(dirs, 1280, 800);
//   const auto scene = wayland.scene();      // nullopt when weston-debug did not answer
//   scene->windows[0].app_id                  // "kestrin.configurator.v2"
//   scene->windows[0].box                     // {197, 65, 997, 702}: the window, shadow left out
//   scene->work_area                          // {0, 32, 1280, 800}: the output below the panel

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <ostream>
#include <cstdint>
#include <future>
#include <string_view>
#include <thread>

#include "app_process.hpp"

namespace app_test {

class FakePortal {
public:
  static constexpr const char* kName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

  /// The one portal of the test program; null when it could not take the bus name.
  static FakePortal* instance() {
    static FakePortal* portal = [] {
      auto* p = new FakePortal();  // serves until the program ends
      return p->owned_ ? p : nullptr;
    }();
    return portal;
  }

  /// Sets the colour scheme (0 no preference, 1 prefer dark, 2 prefer light); `announce`:
  /// also sends SettingChanged with it, as the portal does when the desktop changes.
  void set_color_scheme(std::uint32_t value, bool announce = true) {
    scheme_ = value;
    if (!announce) return;
    g_dbus_connection_emit_signal(
        bus_, nullptr, kPath, kInterface, "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value)), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

private:
  FakePortal() {
    std::promise<void> ready;
    std::future<void> taken = ready.get_future();
    std::thread([this, ready = std::move(ready)]() mutable {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      bus_ = address == nullptr ? nullptr
                                : g_dbus_connection_new_for_address_sync(
                                      address,
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, nullptr, nullptr);
      g_free(address);
      if (bus_ != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{&FakePortal::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Taken only when free: DO_NOT_QUEUE (4); 1 is the primary owner's answer.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        std::uint32_t answer = 0;
        if (reply != nullptr) {
          g_variant_get(reply, "(u)", &answer);
          g_variant_unref(reply);
        }
        owned_ = answer == 1;
      }
      ready.set_value();
      for (;;) g_main_context_iteration(context, TRUE);
    }).detach();
    taken.wait();
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    if (std::string_view(method) == "Read") g_variant_get(parameters, "(&s&s)", &name_space, &key);
    if (name_space != nullptr && std::string_view(name_space) == "org.freedesktop.appearance" &&
        std::string_view(key) == "color-scheme") {
      const std::uint32_t value = static_cast<FakePortal*>(self)->scheme_;
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(value))));
      return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
  }

  static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
  std::atomic<std::uint32_t> scheme_{0};
};

/// A rectangle from its top-left corner to its bottom-right one (exclusive), as weston gives it.
struct Box {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  friend bool operator==(const Box&, const Box&) = default;
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
  bool inside(const Box& outer) const { return x1 >= outer.x1 && y1 >= outer.y1 && x2 <= outer.x2 && y2 <= outer.y2; }
};

inline std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.x1 << ", " << b.y1 << ") -> (" << b.x2 << ", " << b.y2 << ")";
}

/// What the compositor shows: its toplevel windows and the output's room below the panel.
struct Scene {
  struct Window {
    std::string title;
    std::string app_id;
    Box box;  // the opaque part: the window with its title bar, without the toolkit's shadow
  };
  std::vector<Window> windows;
  Box work_area;
};

/// Reads weston-debug's scene graph: "View 0 (role xdg_toplevel, ..., top-level window 'T' of
/// APP, 0x...)", then "position: (x, y) -> (x, y)" and "[opaque: (x, y) -> (x, y)]" or
/// "[fully opaque]"; the output's "position:" line and the panel's view.
inline Scene parse_scene(const std::string& text) {
  Scene scene;
  const auto box_at = [](const std::string& line, std::size_t from) {
    Box b;
    std::sscanf(line.c_str() + from, "(%d, %d) -> (%d, %d)", &b.x1, &b.y1, &b.x2, &b.y2);
    return b;
  };
  enum class In { Nothing, Output, Panel, Toplevel } in = In::Nothing;
  Box output;
  Box panel;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t position = line.find("position: ");
    const std::size_t opaque = line.find("[opaque: ");
    if (line.rfind("Output ", 0) == 0) {
      in = In::Output;
    } else if (line.find("View ") != std::string::npos) {
      in = In::Nothing;
      const std::size_t top = line.find("top-level window '");
      if (line.find("panel for output") != std::string::npos) {
        in = In::Panel;
      } else if (line.find("role xdg_toplevel") != std::string::npos && top != std::string::npos) {
        in = In::Toplevel;
        Scene::Window w;
        const std::size_t title = top + std::string_view("top-level window '").size();
        const std::size_t title_end = line.find("' of ", title);
        if (title_end != std::string::npos) {
          w.title = line.substr(title, title_end - title);
          const std::size_t app = title_end + 5;
          w.app_id = line.substr(app, line.find(',', app) - app);
        }
        scene.windows.push_back(w);
      }
    } else if (position != std::string::npos) {
      const Box b = box_at(line, position + 10);
      if (in == In::Output) output = b;
      if (in == In::Panel) panel = b;
      if (in == In::Toplevel) scene.windows.back().box = b;  // fully opaque unless said below
    } else if (opaque != std::string::npos && in == In::Toplevel) {
      scene.windows.back().box = box_at(line, opaque + 9);
    }
  }
  scene.work_area = output;
  if (panel.y1 == output.y1 && panel.width() == output.width()) scene.work_area.y1 = panel.y2;
  return scene;
}

/// A headless weston with one output of `width` x `height`; running() once its socket is up.
class Compositor {
public:
  Compositor(const TempDir& dirs, int width, int height)
      : runtime_(dirs.path() / "runtime"),
        weston_("/bin/sh",
                {"-c",
                 "exec weston --backend=headless-backend.so --no-config --idle-time=0 --socket=kestrin-wl --debug "
                 "--width=" +
                     std::to_string(width) + " --height=" + std::to_string(height)},
                {{"XDG_RUNTIME_DIR", runtime_.string()}}, prepared(dirs.path(), runtime_)) {
    up_ = eventually([&] { return fs::exists(runtime_ / "kestrin-wl") || !weston_.running(); }) && weston_.running();
  }

  bool up() const { return up_; }
  AppProcess& process() { return weston_; }
  /// What a client of this compositor needs: Wayland only, no X display.
  std::map<std::string, std::string> env() const {
    return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"WAYLAND_DISPLAY", "kestrin-wl"}, {"GDK_BACKEND", "wayland"}};
  }
  /// What the compositor shows now (weston-debug, a tool of weston's package).
  std::optional<Scene> scene() const {
    const auto out = run("XDG_RUNTIME_DIR='" + runtime_.string() +
                         "' WAYLAND_DISPLAY=kestrin-wl timeout 10 weston-debug scene-graph 2>/dev/null");
    if (!out || out->find("Output ") == std::string::npos) return std::nullopt;
    return parse_scene(*out);
  }

private:
  static const fs::path& prepared(const fs::path& dir, const fs::path& runtime) {
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    return dir;
  }

  fs::path runtime_;
  AppProcess weston_;
  bool up_ = false;
};

}  // namespace app_test
