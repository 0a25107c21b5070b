// kestrin-configurator-sim: the application's shell and page over the command harness's
// simulated HID bus, for tests.
//
//   kestrin-configurator-sim [--automation] [--fatal-handoff-ms N] [--crash-pipe-bytes N] [harness options]
//
// The window, the web view, the page bridge, the key-value store, the log file, the
// single-instance guard and the fatal dialog are the product's; the managed state, the
// dispatcher and the desktop are the command harness's: its control lines are read on
// standard input and answered on standard output, one line each (docs/harness.md), and its
// native dialogs are answered from the "dialog" queue. Logs go to the
// log file and to the "logs" control, never to standard output. The end of standard input
// stops the reading only; the program ends when its window is closed.
//
// Control lines of this program besides the harness's:
//
//   {"eval": BODY}      runs BODY as the body of an async function in the page's main frame:
//                       {"ok": its value as JSON} or {"err": the JavaScript error}
//   {"window": true}    {"ok": {"mapped": B, "width": W, "height": H}} (logical pixels)
//   {"decorations": true}
//                       {"ok": {"dark": B, "titlebar": null | {"height": H, "lightness": L}}}:
//                       GtkSettings' gtk-application-prefer-dark-theme, and the title bar the
//                       toolkit draws itself (client-side decorations) where the window has
//                       one, with its height and the mean lightness (0 to 255) of its picture
//   {"close": true}     {"ok": null}, then the window is closed as by its close button
//   {"fail": WHERE}     {"ok": null}, then an unexpected failure on the main loop ("main"),
//                       on another thread ("thread"), on another thread while the main
//                       loop is blocked ("blocked"), or on the main loop while it holds the
//                       4-key slot ("locked")
//   {"crash": SIGNAL, "where": "main" | "thread" | "worker" | "both"}
//                       {"ok": null}, then a crash by SIGSEGV (a null pointer written),
//                       SIGBUS (a mapping beyond its file's end read), SIGILL (a trap
//                       instruction), SIGFPE (an integer division by zero), SIGABRT
//                       (abort), SIGTRAP (g_error) or "recursion" (a recursion without end,
//                       which overflows the stack: SIGSEGV) on the main loop, on another
//                       thread, on a worker of the command pool, or on another thread and,
//                       once that one's report has begun, on the main loop too
//   {"arrivals": true}  {"ok": [T, ...]}: when each of the last page messages (up to 10,000)
//                       had been handled by the bridge, in microseconds of the monotonic clock,
//                       oldest first (the benchmark's native clock for round trips)
//
// --automation: the view is driven by WebKitWebDriver (automation is always allowed).
// --fatal-handoff-ms N: how long the main loop has to take the fatal dialog (2000).
// --crash-pipe-bytes N: the size of each pipe the crash handler opens to a child, as the
//                       kernel makes them for a user over its allowance of pipe buffers.
//
// The process that shows the fatal dialog also writes the dialog's text to standard error,
// as one line {"fatal_dialog": TEXT}, before it shows it.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dispatcher/nesting.hpp"
#include "glib_loop.hpp"
#include "harness.hpp"
#include "line_reader.hpp"
#include "kestrin/fatal.hpp"
#include "shell/application.hpp"
#include "shell/fatal_dialog.hpp"
#include "support/crashes.hpp"

namespace {

namespace shell = kestrin_configurator::shell;
using kestrin_harness::Json;

Json ok(Json value) { return Json{{"ok", std::move(value)}}; }
Json err(Json value) { return Json{{"err", std::move(value)}}; }

struct Sim {
  kestrin_harness::Harness* harness = nullptr;
  shell::Running* running = nullptr;
  std::deque<double> arrivals_us;
};

constexpr std::size_t kMaxArrivals = 10000;

Sim g_sim;

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  static kestrin_harness::LineReader lines(kestrin_configurator::dispatcher::kMaxMessageBytes);
  const auto answer = [](std::string_view line) {
    std::cout << g_sim.harness->handle_line(line) << '\n' << std::flush;
  };
  char buffer[65536];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {  // end of input: stop reading
    if (auto last = lines.finish()) answer(*last);
    return G_SOURCE_REMOVE;
  }
  lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)), answer);
  return G_SOURCE_CONTINUE;
}

Json eval_control(const Json& request) {
  if (!request["eval"].is_string()) return err("`eval` must be a text");
  std::optional<Json> result;
  g_sim.running->web.evaluate(request["eval"].get<std::string>(), [&result](bool fine, std::string text) {
    if (!fine) {
      result = err(text);
      return;
    }
    Json value = Json::parse(text, nullptr, false);
    result = value.is_discarded() ? err("the value is not JSON") : ok(std::move(value));
  });
  g_sim.harness->main_loop().run_until([&] { return result.has_value(); });
  return *result;
}

Json window_control(const Json&) {
  GtkWindow* window = g_sim.running->window.gtk();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  return ok(Json{{"mapped", g_sim.running->window.mapped()}, {"width", width}, {"height", height}});
}

void take_titlebar(GtkWidget* child, gpointer found) {
  if (gtk_style_context_has_class(gtk_widget_get_style_context(child), GTK_STYLE_CLASS_TITLEBAR)) {
    *static_cast<GtkWidget**>(found) = child;
  }
}

/// The mean lightness of `widget` drawn as it is now, 0 (black) to 255 (white).
double lightness_of(GtkWidget* widget) {
  GtkAllocation at{};
  gtk_widget_get_allocation(widget, &at);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, at.width, at.height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  double sum = 0;
  for (int y = 0; y < at.height; ++y) {
    for (int x = 0; x < at.width; ++x) {
      const unsigned char* p = data + y * stride + x * 4;  // B, G, R, unused
      sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
    }
  }
  cairo_surface_destroy(surface);
  return at.width * at.height > 0 ? sum / (at.width * at.height) : 0;
}

Json decorations_control(const Json&) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  GtkWidget* titlebar = nullptr;
  gtk_container_forall(GTK_CONTAINER(g_sim.running->window.gtk()), take_titlebar, &titlebar);
  Json bar = nullptr;
  if (titlebar != nullptr && gtk_widget_get_mapped(titlebar)) {
    bar = Json{{"height", gtk_widget_get_allocated_height(titlebar)}, {"lightness", lightness_of(titlebar)}};
  }
  return ok(Json{{"dark", dark == TRUE}, {"titlebar", bar}});
}

Json close_control(const Json&) {
  g_idle_add(
      +[](gpointer) -> gboolean {
        gtk_window_close(g_sim.running->window.gtk());
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return ok(nullptr);
}

Json arrivals_control(const Json&) {
  return ok(Json(std::vector<double>(g_sim.arrivals_us.begin(), g_sim.arrivals_us.end())));
}

// The crashes the crash handler is tried with; a trap through g_error as GLib raises it.
using support::crash_by_abort;
using support::crash_by_bus_error;
using support::crash_by_division_by_zero;
using support::crash_by_illegal_instruction;
using support::crash_by_null_write;
using support::crash_by_stack_overflow;

[[gnu::noinline]] void crash_by_g_error() { g_error("a failure through g_error"); }

Json crash_control(const Json& request) {
  static const std::vector<std::pair<std::string, void (*)()>> crashes{
      {"SIGSEGV", crash_by_null_write},       {"SIGBUS", crash_by_bus_error}, {"SIGILL", crash_by_illegal_instruction},
      {"SIGFPE", crash_by_division_by_zero},  {"SIGABRT", crash_by_abort},    {"SIGTRAP", crash_by_g_error},
      {"recursion", crash_by_stack_overflow},
  };
  void (*crash)() = nullptr;
  for (const auto& [name, f] : crashes) {
    if (request["crash"] == name) crash = f;
  }
  if (crash == nullptr) return err("`crash` must be SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP or recursion");
  const auto at = request.find("where");
  const Json where = at != request.end() ? *at : Json();
  if (where == "main") {
    g_sim.harness->main_loop().post(crash);
  } else if (where == "thread") {
    std::thread([crash] {
      kestrin::fatal::use_alternate_signal_stack();
      crash();
    }).detach();
  } else if (where == "worker") {
    g_sim.harness->pool().spawn(crash);
  } else if (where == "both") {
    g_sim.harness->main_loop().post([crash] {
      std::thread([crash] {
        kestrin::fatal::use_alternate_signal_stack();
        crash();
      }).detach();
      while (!kestrin::fatal::failing()) std::this_thread::yield();
      crash();
    });
  } else {
    return err("`where` must be main, thread, worker or both");
  }
  return ok(nullptr);
}

Json fail_control(const Json& request) {
  const Json& where = request["fail"];
  if (where == "main") {
    g_sim.harness->main_loop().post([] { kestrin::fatal::fail("a failure on the main loop"); });
  } else if (where == "thread") {
    std::thread([] {
      kestrin::fatal::use_alternate_signal_stack();
      kestrin::fatal::fail("a failure on a worker thread");
    }).detach();
  } else if (where == "blocked") {
    g_sim.harness->main_loop().post([] { std::this_thread::sleep_for(std::chrono::minutes(10)); });
    std::thread([] {
      kestrin::fatal::use_alternate_signal_stack();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kestrin::fatal::fail("a failure on a worker thread while the main loop is blocked");
    }).detach();
  } else if (where == "locked") {
    g_sim.harness->main_loop().post([] {
      auto held = g_sim.harness->state().device_handle_4k.lock();
      kestrin::fatal::fail("a failure on the main loop while the 4-key slot is held");
    });
  } else {
    return err("`fail` must be main, thread, blocked or locked");
  }
  return ok(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (shell::own_child_mode(argc, argv) == shell::kFatalDialogOption) {
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    std::cerr << Json{{"fatal_dialog", text}}.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
              << std::flush;
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    shell::show_fatal_dialog_here(text);
    return 0;
  }
  if (auto status = shell::run_fatal_dialog_child(argc, argv)) return *status;

  shell::ShellConfig config;
  config.web.automation_allowed = true;
  std::vector<char*> harness_args{argv[0]};
  std::optional<long> handoff_ms;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--automation") {
      config.web.controlled = true;
    } else if (a == "--fatal-handoff-ms" && i + 1 < argc) {
      handoff_ms = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--crash-pipe-bytes" && i + 1 < argc) {
      kestrin::fatal::set_crash_pipe_bytes(static_cast<int>(std::strtol(argv[++i], nullptr, 10)));
    } else {
      harness_args.push_back(argv[i]);
    }
  }
  auto options = kestrin_harness::parse_options(static_cast<int>(harness_args.size()), harness_args.data());
  if (!options) {
    std::cerr << "kestrin-configurator-sim: " << options.error() << '\n';
    return 2;
  }
  if (options->serve) {
    std::cerr << "kestrin-configurator-sim: --serve is the harness's, not this program's\n";
    return 2;
  }

  config.make_core = [&options]() {
    // Lives until the process ends, like the product's state.
    auto* harness = new kestrin_harness::Harness(std::move(*options), std::make_unique<kestrin_harness::GlibLoop>());
    g_sim.harness = harness;
    shell::Core core;
    core.main = &harness->main_loop();
    core.pool = &harness->pool();
    core.dispatcher = &harness->dispatcher();
    core.desktop = &harness->desktop();
    core.observe_events = [harness](kestrin_configurator::dispatcher::App::EventSink sink) {
      harness->observe_events(std::move(sink));
    };
    core.log_sinks = {harness->log_sink()};
    core.after_message = [harness](std::string_view text) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      g_sim.arrivals_us.push_back(std::chrono::duration<double, std::micro>(now).count());
      if (g_sim.arrivals_us.size() > kMaxArrivals) g_sim.arrivals_us.pop_front();
      // As after a connect line: a new bootloader connection gets the shortened limits.
      if (text.find("connect_iap") != std::string_view::npos || text.find("connect_device") != std::string_view::npos) {
        harness->shorten_bootloader_limits();
      }
    };
    return core;
  };
  config.started = [handoff_ms](shell::Running& running) {
    g_sim.running = new shell::Running(running);
    if (handoff_ms) shell::set_fatal_handoff_limit(std::chrono::milliseconds(*handoff_ms));
    g_sim.harness->add_control("eval", eval_control);
    g_sim.harness->add_control("window", window_control);
    g_sim.harness->add_control("decorations", decorations_control);
    g_sim.harness->add_control("close", close_control);
    g_sim.harness->add_control("fail", fail_control);
    g_sim.harness->add_control("crash", crash_control);
    g_sim.harness->add_control("arrivals", arrivals_control);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(input, nullptr, nullptr);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  };
  shell::run_application(argc, argv, std::move(config));
}
