#pragma once
// The application: start-up, the window with its page, and the main loop.
//
// Start-up order (the product's command line is answered before, shell/command_line.hpp):
//   1. the program's name for the desktop, the application identifier (the Wayland
//      application id and the X11 WM_CLASS, which the menu entry names); the fatal-failure
//      handler with its dialog; SIGPIPE ignored, so that a closed standard output cannot
//      end the program;
//   2. LOG_LEVEL read;
//   3. the toolkit: without a display the program says so in one line on standard error
//      and ends with status 1, without a report or dialog;
//   4. the single-instance guard: a later launch hands its arguments to the running
//      instance, ends the launcher's startup feedback and ends with status 0 here, before
//      anything is written to disk or any device is touched;
//   5. the managed state in its order: the HTTP client, the four empty device slots, and
//      last the HID library, initialised and enumerated;
//   6. the log sink (log file in the configuration directory, then standard output);
//      GLib, GTK and WebKit messages go through the same facade;
//   7. the dispatcher, the window "main" with its page (hidden) and the application's
//      icon, the page bridge;
//   8. the main loop, until the window is closed (status 0).
// A failed step takes the fatal path (status 1).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "dispatcher/dispatcher.hpp"
#include "hid/bus.hpp"
#include "kestrin/log.hpp"
#include "kestrin/result.hpp"
#include "shell/web_view.hpp"
#include "shell/window.hpp"

namespace kestrin_configurator::shell {

inline constexpr const char* kProductName = "KestrinConfiguratorForV2";
inline constexpr const char* kAppId = "kestrin.configurator.v2";
inline constexpr const char* kLogFileName = "KestrinConfiguratorForV2.log";

/// What the window's page talks to: the main loop's executor and the dispatcher with its
/// managed state. The product makes its own; the simulated-bus build brings the command
/// harness's.
struct Core {
  dispatcher::MainExecutor* main = nullptr;
  /// The workers of the asynchronous commands; the page's file dialog waits on one too.
  dispatcher::WorkerPool* pool = nullptr;
  dispatcher::Dispatcher* dispatcher = nullptr;
  /// Opens the page's external links; null: the GTK desktop.
  dispatcher::Desktop* desktop = nullptr;
  /// Installs the sink that every application event reaches, on the main thread.
  std::function<void(dispatcher::App::EventSink)> observe_events;
  /// The log targets after the log file; none: standard output.
  std::vector<kestrin::log::SinkPtr> log_sinks;
  /// Called after each page message was handled.
  std::function<void(std::string_view message)> after_message;
};

/// The running application's parts, for the simulated-bus build's hook.
struct Running {
  Core& core;
  bridge::Bridge& bridge;
  WebView& web;
  AppWindow& window;
};

struct ShellConfig {
  /// The product: makes the HID library (initialised); fails with its error text.
  std::function<kestrin::Result<hid::Bus*, std::string>()> make_bus;
  /// The simulated-bus build: makes the core in place of the managed state.
  std::function<Core()> make_core;
  WebViewOptions web;
  /// Runs on the main thread once the window exists, before the main loop.
  std::function<void(Running&)> started;
};

/// Runs the application; never returns.
[[noreturn]] void run_application(int argc, char** argv, ShellConfig config);

/// Ends the process with `status` after flushing standard output, without running
/// destructors under workers that may still be busy.
[[noreturn]] void exit_now(int status);

}  // namespace kestrin_configurator::shell
