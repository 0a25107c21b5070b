#pragma once
// The keyboard's firmware is written by a separate updater program among the application's
// resources: the command update_firmware_call lets the user pick a firmware file and starts
// that program on it, without waiting for it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/result.hpp"

namespace kestrin_configurator::utils {

/// The updater program, relative to the application's resource directory.
inline constexpr const char* kFirmwareUpdaterResource = "resources/FirmwareUpdater.exe";

/// One filter of an open-file dialog: its label and the extensions it shows (without dot).
struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;
};

/// What the updater task needs from the shell and the system.
struct UpdaterServices {
  /// Shows a native open-file dialog (no title, no starting folder, no parent) and blocks
  /// until the user answers: the picked file, or none when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::vector<FileFilter>&)> pick_file;
  /// The absolute path of a file inside the application's resource directory.
  std::function<kestrin::Result<std::filesystem::path, std::string>(const std::string&)> resource_path;
  /// Starts a program (argv[0]) with these arguments, inheriting the environment, working
  /// directory and standard streams, and lets it run on its own.
  std::function<kestrin::Result<void, std::string>(const std::vector<std::string>& argv)> spawn;
};

/// Starts `argv` as a detached process with g_spawn_async: an argument vector, never a shell;
/// the child is reaped for us, so none is left behind as a zombie.
kestrin::Result<void, std::string> spawn_detached(const std::vector<std::string>& argv);

/// The updater task: pick a "hex" firmware file, resolve the updater, start it on the file.
/// Cancelling does nothing. A path that cannot be resolved or a program that cannot be
/// started is logged at error level; nobody waits for the answer.
void run_firmware_updater(const UpdaterServices& services);

/// The debug form of a path: in double quotes, with quotes, backslashes and control
/// characters escaped.
std::string path_debug_text(const std::filesystem::path& path);

}  // namespace kestrin_configurator::utils

namespace kestrin_configurator {

/// The command update_firmware_call: hands the updater task to `start_task` (the worker
/// pool, which does not keep the task's handle) and returns at once.
void update_firmware_call(const std::function<void(std::function<void()>)>& start_task,
                          utils::UpdaterServices services);

}  // namespace kestrin_configurator
