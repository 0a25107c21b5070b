#include "commands/command_table.hpp"
#include "shell/application.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "kestrin/fatal.hpp"
#include "kestrin/log.hpp"
#include "shell/command_line.hpp"
#include "shell/fatal_dialog.hpp"
#include "shell/glib_log.hpp"
#include "shell/gtk_desktop.hpp"
#include "shell/main_loop.hpp"
#include "shell/single_instance.hpp"
#include "shell/theme_watch.hpp"
#include "state/app_state.hpp"
#include "utils/http_client.hpp"
#include "utils/theme.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr std::string_view kTarget = "kestrin_configurator::shell";

void write_to(int fd, const std::string& text) {
  std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed output is not an error here
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_stdout(const std::string& text) { write_to(STDOUT_FILENO, text); }

[[noreturn]] void run_failed(const std::string& error) {
  kestrin::fatal::fail(fmt::format("error while running the application: {}", error));
}

}  // namespace

void exit_now(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

namespace {

/// The product's core: the managed state in its order (the HID library last), the worker
/// pool, the GTK main loop's executor and the dispatcher with the GTK desktop.
Core product_core(const ShellConfig& config, AppWindow** window) {
  if (auto client = utils::HttpClient::init(); !client) kestrin::fatal::fail(client.error());
  auto bus = config.make_bus();
  if (!bus) kestrin::fatal::fail(bus.error());
  auto created = state::AppState::create(**bus);
  if (!created) kestrin::fatal::fail(created.error());
  // Everything below lives until the process ends: detached workers may still use it.
  state::AppState* state = created->release();
  auto* main = new GtkMainExecutor();
  auto* pool = new dispatcher::WorkerPool();
  auto* sink = new dispatcher::App::EventSink();
  auto* app = new dispatcher::App(*main, *pool, [sink](const std::string& name, const dispatcher::Json& payload) {
    if (*sink) (*sink)(name, payload);
  });
  auto* desktop = new GtkDesktop(*main, [window] { return *window != nullptr ? (*window)->gtk() : nullptr; });
  Core core;
  core.main = main;
  core.pool = pool;
  core.dispatcher = new dispatcher::Dispatcher(commands::command_table(), dispatcher::Context{*state, *app, desktop});
  core.desktop = desktop;
  core.observe_events = [sink](dispatcher::App::EventSink s) { *sink = std::move(s); };
  return core;
}

}  // namespace

void run_application(int argc, char** argv, ShellConfig config) {
  // The web engine hands the page's pictures over in shared memory instead of DMA-BUF
  // buffers, whose set-up (a GL display in this process and in the web process) took most
  // of the time before the window could show where GL is drawn in software. A value the
  // user set wins. Set while no other thread exists.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // The desktop finds the program's entry and icon by the application identifier, the name
  // they are installed under: it is the Wayland application id (the fatal dialog's too) and
  // both parts of the X11 WM_CLASS, which the entry's StartupWMClass names.
  g_set_prgname(kAppId);
  if (auto status = run_fatal_dialog_child(argc, argv)) exit_now(*status);
  install_fatal_dialog();
  std::signal(SIGPIPE, SIG_IGN);

  const char* level = std::getenv("LOG_LEVEL");
  const kestrin::log::LevelFilter filter =
      kestrin::log::parse_level_filter(level != nullptr ? std::optional<std::string_view>(level) : std::nullopt);
  // Nothing is logged anywhere until the sink is installed.
  kestrin::log::set_sinks({});
  route_glib_messages();

  // Without a display the program cannot do anything: it says so in one line, before the
  // single-instance guard, the log file or the HID library is touched, and ends. This is no
  // failure of the program, so it takes no fatal path (no report, no dialog).
  if (!gtk_init_check(nullptr, nullptr)) {
    write_to(STDERR_FILENO, fmt::format("{}: cannot open the display\n", kProgramName));
    exit_now(1);
  }
  gdk_set_program_class(kAppId);  // the toolkit's start set it from the name, capitalised

  std::vector<std::string> args(argv, argv + argc);
  const Claim claim =
      claim_single_instance(kAppId, args, [](const std::vector<std::string>& argv2, const std::string& cwd) {
        write_stdout(second_instance_line(kProductName, argv2, cwd));
      });
  if (claim == Claim::Running) {
    // This launch shows no window, so the toolkit would never end the launcher's startup
    // feedback (the busy pointer, the spinning menu entry): it is ended here, with the
    // startup id the launcher gave (DESKTOP_STARTUP_ID), before the process goes.
    gdk_notify_startup_complete();
    gdk_display_sync(gdk_display_get_default());
    exit_now(0);
  }
  if (claim == Claim::Owner) {
    // The page asks the desktop portal for the theme before it shows the window.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      utils::start_portal(bus);
      g_object_unref(bus);
    }
  }

  static AppWindow* window = nullptr;
  Core core = config.make_core ? config.make_core() : product_core(config, &window);

  auto dir = kestrin::log::app_log_dir(kAppId);
  if (!dir) run_failed(dir.error());
  auto file = kestrin::log::open_log_file_sink(*dir, kLogFileName);
  // A folder where the log file belongs, or a link as the log directory, is not ours to
  // remove: the log then goes without its file, and the user is told once.
  if (!file && !file.error().place_taken) run_failed(file.error().text);
  std::vector<kestrin::log::SinkPtr> sinks;
  if (file) {
    sinks.push_back(*file);
  } else {
    write_to(STDERR_FILENO,
             fmt::format("{}: {}; the log goes to standard output only\n", kProductName, file.error().text));
  }
  if (core.log_sinks.empty()) {
    sinks.push_back(kestrin::log::stdout_sink());
  } else {
    sinks.insert(sinks.end(), core.log_sinks.begin(), core.log_sinks.end());
  }
  kestrin::log::install(std::move(sinks), filter);
  if (file) kestrin::fatal::set_crash_log_file(*dir / kLogFileName);
  if (claim == Claim::NoBus) kestrin::log::warn(kTarget, "no session bus: a second launch cannot be told apart");

  use_application_icon();
  auto* web = new WebView(config.web);
  // The web engine's script engine installs its own handlers of the fault signals over ours
  // when it makes its first script context (it passes the faults it does not own on to ours);
  // one is made now, so that those handlers exist and can be set to run on the alternate
  // stack: without it a stack overflow would end the process without a report.
  g_object_unref(jsc_context_new());
  kestrin::fatal::keep_crash_handlers_on_alternate_stack();
  window = new AppWindow(*web, [] { exit_now(0); });
  if (core.desktop == nullptr) core.desktop = new GtkDesktop(*core.main, [] { return window->gtk(); });
  auto* store = new bridge::Store(bridge::Store::default_directory());
  auto* page_bridge = new bridge::Bridge(
      *core.dispatcher, *core.main, *window, *store, [web](const std::string& text) { web->send(text); },
      [web](const std::string& text) { web->send_event(text); });
  core.observe_events([page_bridge](const std::string& name, const dispatcher::Json& payload) {
    page_bridge->deliver_event(name, payload);
  });
  auto* kept = new Core(core);
  web->on_message([page_bridge, kept](std::string_view text) {
    page_bridge->handle(text);
    if (kept->after_message) kept->after_message(text);
  });
  web->on_external_link([kept](std::string uri) { kept->desktop->open(uri); });
  // A file input's dialog is the desktop's, with the input's extensions as its filter. It
  // waits on a worker, as a command's dialog does, and answers on the main thread.
  web->on_file_chooser([kept](std::string accept, WebView::ChosenFile done) {
    kept->pool->spawn([kept, accept = std::move(accept), done = std::move(done)] {
      const dispatcher::Json answer = kept->desktop->dialog(file_input_request(accept));
      std::optional<std::string> path;
      if (answer.is_string()) path = answer.get<std::string>();
      kept->main->post([path, done] { done(path); });
    });
  });
  watch_theme([page_bridge] { page_bridge->theme_changed(); });
  web->load_page();

  Running running{*kept, *page_bridge, *web, *window};
  if (config.started) config.started(running);
  set_main_loop_running(true);
  gtk_main();
  exit_now(0);
}

}  // namespace kestrin_configurator::shell
