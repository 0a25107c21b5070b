/*
 * Lets the user pick a firmware file and launches the updater program on it without waiting for it
 * to finish. update_firmware_call wraps the work in a task; run_firmware_updater then uses the
 * supplied services in order: pick, resolve, spawn. Failures to resolve or start end in the log,
 * since the task returns nothing to its starter.
 */
#include "utils/firmware_updater.hpp"

#include <glib.h>

#include <utility>

#include "kestrin/log.hpp"

namespace kestrin_configurator::utils {

kestrin::Result<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return kestrin::Err(std::string("no program to start"));
  std::vector<gchar*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, so those must stay alive until the spawn call
  // returns. GLib takes a non-const vector but does not modify it, hence the cast.
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program from an intermediate child
  // that it reaps itself: the program is never our child, so it cannot become a zombie.
  const gboolean ok =
      g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, nullptr, &error);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "failed to start the program";
    g_clear_error(&error);
    return kestrin::Err(std::move(text));
  }
  return kestrin::Ok{};
}

std::string path_debug_text(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative; as negative values
  // they would pass the c < 0x20 test and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void run_firmware_updater(const UpdaterServices& services) {
  constexpr std::string_view kTarget = "kestrin_configurator";
  std::optional<std::filesystem::path> file = services.pick_file({FileFilter{"Firmware File", {"hex"}}});
  if (!file) return;
  auto program = services.resource_path(kFirmwareUpdaterResource);
  if (!program) {
    kestrin::log::error(kTarget, "firmware updater not found: {}", kestrin::log::outside(program.error()));
    return;
  }
  kestrin::log::warn(kTarget, "resource_path: {}", path_debug_text(*program));
  auto started = services.spawn({program->string(), file->string()});
  if (!started) {
    kestrin::log::error(kTarget, "failed to start the firmware updater: {}", kestrin::log::outside(started.error()));
  }
}

}  // namespace kestrin_configurator::utils

namespace kestrin_configurator {

void update_firmware_call(const std::function<void(std::function<void()>)>& start_task,
                          utils::UpdaterServices services) {
  // The closure owns the services, because the task may run after this function has returned.
  start_task([services = std::move(services)] { utils::run_firmware_updater(services); });
}

}  // namespace kestrin_configurator
