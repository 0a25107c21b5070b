#pragma once
// The application: start-up, the window with its page, and the main loop.
//
// Start-up order:
//   1. the fatal-failure handler with its dialog; SIGPIPE ignored, so that a closed
//      standard output cannot end the program;
//   2. LOG_LEVEL read;
//   3. the single-instance guard: a later launch hands its arguments to the running
//      instance and ends with status 0 here, before anything is written to disk or any
//      device is touched;
//   4. the managed state in its order: the HTTP client, the four empty device slots, and
//      last the HID library, initialised and enumerated;
//   5. the toolkit, then the log sink (log file in the configuration directory, then
//      standard output); GLib, GTK and WebKit messages go through the same facade;
//   6. the dispatcher, the window "main" with its page (hidden), the bridge;
//   7. the main loop, until the window is closed (status 0).
// A failed step takes the fatal path (status 1).

#include <functional>
#include <memory>
#include <string>

#include "dispatcher/dispatcher.hpp"
#include "hid/bus.hpp"
#include "kestrin/result.hpp"
#include "shell/main_loop.hpp"
#include "shell/web_view.hpp"
#include "shell/window.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::shell {

inline constexpr const char* kProductName = "KestrinConfiguratorForV2";
inline constexpr const char* kAppId = "kestrin.configurator.v2";
inline constexpr const char* kLogFileName = "KestrinConfiguratorForV2.log";

/// The running application's parts, for the test build's hook.
struct Running {
  GtkMainExecutor& main;
  dispatcher::WorkerPool& pool;
  dispatcher::App& app;
  state::AppState& state;
  dispatcher::Dispatcher& dispatcher;
  WebView& web;
  AppWindow& window;
};

struct ShellConfig {
  /// Makes the HID library (initialised); fails with its error text.
  std::function<kestrin::Result<hid::Bus*, std::string>()> make_bus;
  /// The desktop services; null: the GTK desktop.
  dispatcher::Desktop* desktop = nullptr;
  WebViewOptions web;
  /// Runs on the managed state before anything uses it (the test build's settings).
  std::function<void(state::AppState&)> configure_state;
  /// Runs on the main thread once the window exists, before the main loop.
  std::function<void(Running&)> started;
  /// Called for every event the application emits, on the main thread, before the page
  /// gets it (the test build records them).
  std::function<void(const std::string& name, const dispatcher::Json& payload)> on_event;
};

/// Runs the application; never returns.
[[noreturn]] void run_application(int argc, char** argv, ShellConfig config);

/// Ends the process with `status` after flushing standard output, without running
/// destructors under workers that may still be busy.
[[noreturn]] void exit_now(int status);

}  // namespace kestrin_configurator::shell
