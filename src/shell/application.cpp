#include "shell/application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kestrin/fatal.hpp"
#include "kestrin/log.hpp"
#include "shell/fatal_dialog.hpp"
#include "shell/glib_log.hpp"
#include "shell/gtk_desktop.hpp"
#include "shell/single_instance.hpp"
#include "shell/theme_watch.hpp"
#include "utils/http_client.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr std::string_view kTarget = "kestrin_configurator::shell";

void write_stdout(const std::string& text) {
  std::fflush(stdout);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed standard output is not an error here
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void run_failed(const std::string& error) {
  kestrin::fatal::fail(fmt::format("error while running the application: {}", error));
}

}  // namespace

void exit_now(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void run_application(int argc, char** argv, ShellConfig config) {
  if (auto status = run_fatal_dialog_child(argc, argv)) exit_now(*status);
  install_fatal_dialog();
  std::signal(SIGPIPE, SIG_IGN);

  const char* level = std::getenv("LOG_LEVEL");
  const kestrin::log::LevelFilter filter =
      kestrin::log::parse_level_filter(level != nullptr ? std::optional<std::string_view>(level) : std::nullopt);
  // Nothing is logged anywhere until the sink is installed.
  kestrin::log::set_sinks({});
  route_glib_messages();

  std::vector<std::string> args(argv, argv + argc);
  const Claim claim = claim_single_instance(kAppId, args, [](const std::vector<std::string>& argv2, const std::string& cwd) {
    write_stdout(second_instance_line(kProductName, argv2, cwd));
  });
  if (claim == Claim::Running) exit_now(0);

  // Managed state, in order; the HID library last.
  if (auto client = utils::HttpClient::init(); !client) kestrin::fatal::fail(client.error());
  auto bus = config.make_bus();
  if (!bus) kestrin::fatal::fail(bus.error());
  auto created = state::AppState::create(**bus);
  if (!created) kestrin::fatal::fail(created.error());
  state::AppState* state = created->release();  // lives until the process ends
  if (config.configure_state) config.configure_state(*state);

  if (!gtk_init_check(nullptr, nullptr)) run_failed("cannot open the display");

  auto dir = kestrin::log::app_log_dir(kAppId);
  if (!dir) run_failed(dir.error());
  auto file = kestrin::log::open_log_file_sink(*dir, kLogFileName);
  if (!file) run_failed(file.error());
  kestrin::log::install({*file, kestrin::log::stdout_sink()}, filter);
  if (claim == Claim::NoBus) kestrin::log::warn(kTarget, "no session bus: a second launch cannot be told apart");

  // Everything below lives until the process ends: detached workers may still use it.
  auto* main = new GtkMainExecutor();
  auto* pool = new dispatcher::WorkerPool();
  WebView* web = nullptr;
  auto on_event = config.on_event;
  auto* app = new dispatcher::App(*main, *pool, [&web, on_event](const std::string& name, const dispatcher::Json& payload) {
    if (on_event) on_event(name, payload);
    (void)web;
    (void)payload;
  });
  web = new WebView(config.web);
  AppWindow* window = new AppWindow(*web, [] { exit_now(0); });
  dispatcher::Desktop* desktop = config.desktop;
  if (desktop == nullptr) desktop = new GtkDesktop(*main, [window] { return window->gtk(); });
  auto* dispatcher = new dispatcher::Dispatcher(dispatcher::command_table(), dispatcher::Context{*state, *app, desktop});
  web->on_external_link([desktop](std::string uri) { desktop->open(uri); });
  watch_theme([] {});
  web->load_page();

  Running running{*main, *pool, *app, *state, *dispatcher, *web, *window};
  if (config.started) config.started(running);
  set_main_loop_running(true);
  gtk_main();
  exit_now(0);
}

}  // namespace kestrin_configurator::shell
