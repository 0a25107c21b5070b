#include "utils/rows.hpp"

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "dispatcher/desktop.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "state/app_state.hpp"
#include "kestrin/record/json.hpp"
#include "utils/build_settings.hpp"
#include "utils/firmware_updater.hpp"
#include "utils/http_client.hpp"
#include "utils/theme.hpp"
#include "utils/version.hpp"

namespace kestrin_configurator::utils {

namespace {

using dispatcher::Json;

/// What these commands use of the shell: the worker pool, the desktop's dialogs and the
/// application's settings (its resource directory).
struct Shell {
  dispatcher::App& app;
  dispatcher::Desktop* desktop;  // null where there is no desktop
  const state::Settings& settings;
};

/// A parameter that the shell supplies (the calling window or the application handle).
/// The dispatcher's row builder finds `decode` for it by argument-dependent lookup, and
/// lists its key among the managed parameters.
struct ShellArg {
  using Value = Shell;
  std::string key;
};

[[maybe_unused]] kestrin::Result<Shell, std::string> decode(const ShellArg&, dispatcher::Context& ctx, const Json&,
                                                            std::string_view) {
  return Shell{ctx.app, ctx.desktop, ctx.state.settings};
}

ShellArg shell_arg(std::string key) { return ShellArg{std::move(key)}; }

/// The shared HTTP client together with the update server it asks.
struct UpdateClient {
  state::HttpClient& client;
  const state::Settings& settings;
};

/// The managed HTTP client, taken under its own key like any managed value.
struct ClientArg {
  using Value = UpdateClient;
  std::string key;
};

[[maybe_unused]] kestrin::Result<UpdateClient, std::string> decode(const ClientArg&, dispatcher::Context& ctx,
                                                                   const Json&, std::string_view) {
  return UpdateClient{ctx.state.client, ctx.state.settings};
}

/// The update request's address on `server`: the same path and query as update_url().
std::string update_url_on(const std::string& server) {
  const std::string standard = update_url();
  return server + standard.substr(std::string_view(build_settings::kUpdateServer).size());
}

Json filters_json(const std::vector<FileFilter>& filters) {
  Json out = Json::array();
  for (const FileFilter& f : filters) out.push_back(Json{{"label", f.label}, {"extensions", f.extensions}});
  return out;
}

UpdaterServices updater_services(dispatcher::Desktop* desktop, const state::Settings& settings) {
  UpdaterServices s;
  s.pick_file = [desktop](const std::vector<FileFilter>& filters) -> std::optional<std::filesystem::path> {
    if (desktop == nullptr) return std::nullopt;
    const Json answer = desktop->dialog(Json{{"kind", "open_file"}, {"filters", filters_json(filters)}});
    if (!answer.is_string() || answer.get_ref<const std::string&>().empty()) return std::nullopt;
    return std::filesystem::path(answer.get<std::string>());
  };
  s.resource_path = [dir = settings.resource_dir](
                        const std::string& relative) -> kestrin::Result<std::filesystem::path, std::string> {
    if (dir) return *dir / relative;
    return resource_path(relative);
  };
  s.spawn = spawn_detached;
  return s;
}

UpdateDialogServices update_dialog_services(Shell shell) {
  UpdateDialogServices s;
  dispatcher::Desktop* desktop = shell.desktop;
  dispatcher::WorkerPool& pool = shell.app.pool();
  s.ask_yes_no = [desktop, &pool](const std::string& title, const std::string& text,
                                  std::function<void(bool)> on_answer) {
    if (desktop == nullptr) return;  // no desktop to ask: as if dismissed
    // The command answers before the user does: the wait for the dialog is a task of its own.
    pool.spawn(
        [desktop,
         request =
             Json{{"kind", "message"}, {"level", "info"}, {"title", title}, {"text", text}, {"buttons", "yes_no"}},
         on_answer = std::move(on_answer)] { on_answer(desktop->dialog(request) == Json(true)); });
  };
  s.open_url = [desktop](const std::string& url) {
    if (desktop != nullptr) desktop->open(url);
  };
  return s;
}

}  // namespace

kestrin::Result<std::filesystem::path, std::string> resource_path(const std::string& relative) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kestrin::Err("the program's directory is unknown: " + ec.message());
  return program.parent_path() / relative;
}

void register_commands(dispatcher::CommandTable& table) {
  using dispatcher::command;
  using dispatcher::json_arg;
  using dispatcher::Mode;
  using dispatcher::state_arg;

  table.add(command(
      "update_firmware_call", Mode::Sync,
      [](Shell shell) {
        kestrin_configurator::update_firmware_call(
            [&pool = shell.app.pool()](std::function<void()> task) { pool.spawn(std::move(task)); },
            updater_services(shell.desktop, shell.settings));
      },
      shell_arg("handle")));
  table.add(command(
      "get_latest_version", Mode::Async,
      [](UpdateClient c) { return Version::get(c.client, update_url_on(c.settings.update_server)); },
      ClientArg{"client"}));
  table.add(command(
      "check_update", Mode::Async,
      [](Shell, std::vector<Version> version) { return kestrin_configurator::check_update(std::move(version)); },
      shell_arg("window"), json_arg<std::vector<Version>>("version", dispatcher::read_json<std::vector<Version>>)));
  table.add(command(
      "open_update_url", Mode::Async,
      [](Shell shell, Version version, std::string str) {
        kestrin_configurator::open_update_url(update_dialog_services(shell), version, str);
      },
      shell_arg("window"), json_arg<Version>("version", dispatcher::read_json<Version>),
      json_arg<std::string>("str", dispatcher::read_json<std::string>)));
  table.add(command(
      "get_theme", Mode::Async, [](Shell) { return kestrin_configurator::get_theme(); }, shell_arg("window")));
}

}  // namespace kestrin_configurator::utils
