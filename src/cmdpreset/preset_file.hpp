#pragma once
// Preset files: one preset in its compact JSON form, extension "pcf".
//
// The commands ask the desktop for a path through a native dialog (dispatcher::Desktop).
// The requests they send:
//
//   {"kind":"save_file","file_name":"Gaming",
//    "filters":[{"label":"Kestrin Config File","extensions":["pcf"]}],"confirm_overwrite":true}
//   {"kind":"open_file","filters":[{"label":"Kestrin Config File","extensions":["pcf"]}]}
//
// No title, starting folder or parent window is given: the desktop's defaults apply. The
// answer is the chosen path as a string; null (or anything else) means the user cancelled.
// The program appends no extension to the chosen path.

#include <cstddef>
#include <filesystem>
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

/// The save dialog's request: the suggested file name (see suggested_file_name), the preset
/// filter, and a confirmation before an existing file is replaced.
dispatcher::Json save_dialog_request(std::string_view preset_name);
/// The open dialog's request: the preset filter only.
dispatcher::Json open_dialog_request();

/// The preset's name as a file name to suggest: "/" and "\" and control characters (C0,
/// DEL and C1) each become "_"; nothing else changes and no extension is added.
std::string suggested_file_name(std::string_view preset_name);

/// The preset held by the file at `path`, or none when the file is not a regular file, cannot
/// be read, is larger than kMaxPresetFileSize, or does not hold exactly one preset.
std::optional<device_preset::DevicePreset> read_preset_file(const std::filesystem::path& path);

/// Export: asks for a path (cancel: nothing is written) and writes the preset's compact
/// text there. A failed write rejects with the Io error and leaves no file.
kestrin::Result<void, error::Error> save_preset_to_file(const device_preset::DevicePreset& preset,
                                                        dispatcher::Desktop* desktop);

/// Import: asks for a file and reads it; none when cancelled or when the file does not
/// yield a preset. The preset is returned exactly as read.
std::optional<device_preset::DevicePreset> load_preset_from_file(dispatcher::Desktop* desktop);

}  // namespace kestrin_configurator::cmdpreset
