#pragma once
// Preset files: one preset in its compact JSON form, extension "pcf".
//
// The commands ask the desktop for a path through a native dialog (dispatcher::Desktop).
// The requests they send:
//
//   {"kind":"save_file","file_name":"Gaming.pcf",
//    "filters":[{"label":"Kestrin Config File","extensions":["pcf"]}],"confirm_overwrite":true,
//    "folder":"/home/user/presets"}
//   {"kind":"open_file","filters":[{"label":"Kestrin Config File","extensions":["pcf"]}]}
//
// The save dialog opens in the folder of the last preset exported while the program runs
// ("folder", left out before the first export); otherwise no title, starting folder or
// parent window is given: the desktop's defaults apply. The answer is the chosen path as a
// string; null (or anything else) means the user cancelled.
// The suggested name carries the extension, so that a file kept under it passes the open
// dialog's filter; the program appends no extension to the chosen path.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device_preset/device_preset.hpp"
#include "dispatcher/desktop.hpp"
#include "error/error.hpp"
#include "kestrin/result.hpp"

namespace kestrin_configurator::cmdpreset {

inline constexpr std::string_view kPresetFileExtension = "pcf";
inline constexpr std::string_view kPresetFilterLabel = "Kestrin Config File";
/// Larger files are refused like unreadable ones: no preset comes near this size.
inline constexpr std::size_t kMaxPresetFileSize = 1024 * 1024;

// The texts of the Io errors that the system gives no description for; the page has a
// message under each.
/// The file exists but is no regular file (a FIFO, a device node, a socket).
inline constexpr std::string_view kNotRegularFile = "not_regular_file";
/// The file was read but its text is not exactly one preset.
inline constexpr std::string_view kNotPresetFile = "not_preset_file";

/// The folder the last export went to, kept for the program's run; exports may run on
/// several workers at once.
class ExportFolder {
public:
  std::optional<std::filesystem::path> get() const;
  void set(std::filesystem::path folder);

private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
};

/// The save dialog's request: the suggested file name (see suggested_file_name), the preset
/// filter, a confirmation before an existing file is replaced, and the folder to open in
/// when one is given.
dispatcher::Json save_dialog_request(std::string_view preset_name,
                                     const std::optional<std::filesystem::path>& folder = std::nullopt);
/// The open dialog's request: the preset filter only.
dispatcher::Json open_dialog_request();

/// The preset's name as a file name to suggest: "/" and "\" and control characters (C0,
/// DEL and C1) each become "_", nothing else changes, and ".pcf" follows unless the name
/// already ends in it (the open dialog's filter is "*.pcf", matched case-sensitively).
std::string suggested_file_name(std::string_view preset_name);

/// The preset held by the file at `path` (a link is followed). Every failure is an Io error:
/// the system's description when the file cannot be opened or read, kNotRegularFile when
/// it is not a regular file, "File too large" past kMaxPresetFileSize, and kNotPresetFile
/// when its text is not exactly one preset.
kestrin::Result<device_preset::DevicePreset, error::Error> read_preset_file(const std::filesystem::path& path);

/// Export: asks for a path (cancel: nothing is written) and writes the preset's compact
/// text there. A target that exists and is not a regular file, nor a link to one, is
/// refused (Io: kNotRegularFile, or "Is a directory") and left as it is; a failed write
/// rejects with the Io error and leaves no file. With `last`, the dialog opens in its
/// folder, and a written file's folder becomes it.
kestrin::Result<void, error::Error> save_preset_to_file(const device_preset::DevicePreset& preset,
                                                        dispatcher::Desktop* desktop, ExportFolder* last = nullptr);

/// Import: asks for a file and reads it. None when cancelled; the preset exactly as read;
/// the error of read_preset_file when the file does not yield one.
kestrin::Result<std::optional<device_preset::DevicePreset>, error::Error> load_preset_from_file(
    dispatcher::Desktop* desktop);

}  // namespace kestrin_configurator::cmdpreset
