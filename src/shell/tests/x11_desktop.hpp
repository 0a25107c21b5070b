#pragma once
// What an X11 desktop reads of the program, with Xlib on the test's display: a window's class
// and icons, and the startup-notification messages a launcher waits for.
//
//   app_test::x11::Launcher launcher;                  // listens on the root window from now
//   ... start the program with DESKTOP_STARTUP_ID=launch-1_TIME0 ...
//   launcher.messages();                                // {"remove: ID=\"launch-1_TIME0\""}
//   app_test::x11::wm_class(id);                        // {"kestrin.configurator.v2", ...}
//   app_test::x11::icons(id);                           // each icon of _NET_WM_ICON
//
// A launcher ends its startup feedback when a message "remove: ID=..." arrives: a client
// sends it to the root window as ClientMessage events of format 8, the first of type
// _NET_STARTUP_INFO_BEGIN and the others _NET_STARTUP_INFO, 20 bytes each, up to a NUL.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app_test::x11 {

/// WM_CLASS of window `id` (xdotool's decimal id): instance and class name.
inline std::optional<std::pair<std::string, std::string>> wm_class(const std::string& id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> result;
  XClassHint hint{};
  if (XGetClassHint(display, std::stoul(id), &hint) != 0) {
    result = std::pair{std::string(hint.res_name != nullptr ? hint.res_name : ""),
                       std::string(hint.res_class != nullptr ? hint.res_class : "")};
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XCloseDisplay(display);
  return result;
}

struct Icon {
  unsigned long width = 0;
  unsigned long height = 0;
  std::size_t opaque_pixels = 0;  // pixels whose alpha is not 0
};

/// The icons of _NET_WM_ICON of window `id`: width, height, then width x height ARGB
/// cardinals, one icon after the other. Empty when the window has none (or it is malformed).
inline std::vector<Icon> icons(const std::string& id) {
  std::vector<Icon> result;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return result;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  if (XGetWindowProperty(display, std::stoul(id), property, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Format 32 comes as longs.
    const auto* cards = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
      Icon icon{cards[at], cards[at + 1], 0};
      at += 2;
      if (icon.width * icon.height > count - at) {
        result.clear();
        break;
      }
      for (unsigned long i = 0; i < icon.width * icon.height; ++i) {
        if ((cards[at + i] >> 24 & 0xff) != 0) ++icon.opaque_pixels;
      }
      at += icon.width * icon.height;
      result.push_back(icon);
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return result;
}

/// A launcher's listener of startup-notification messages on the root window.
class Launcher {
public:
  Launcher() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);  // listening before the constructor returns
    thread_ = std::thread([this] { listen(); });
  }
  ~Launcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  bool listening() const { return display_ != nullptr; }

  /// Every whole message received so far, in order.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

private:
  void listen() {
    const int fd = ConnectionNumber(display_);
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        const Atom type = event.xclient.message_type;
        if (type != begin_ && type != more_) continue;
        std::string& part = parts_[event.xclient.window];
        if (type == begin_) part.clear();
        bool ended = false;
        for (int i = 0; i < 20 && !ended; ++i) {
          const char c = event.xclient.data.b[i];
          ended = c == '\0';
          if (!ended) part += c;
        }
        if (ended) {
          std::lock_guard lock(mutex_);
          messages_.push_back(part);
          parts_.erase(event.xclient.window);
        }
      }
      fd_set read;
      FD_ZERO(&read);
      FD_SET(fd, &read);
      timeval wait{0, 20000};
      ::select(fd + 1, &read, nullptr, nullptr, &wait);
    }
  }

  Display* display_;
  Atom begin_ = None;
  Atom more_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<Window, std::string> parts_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace app_test::x11
