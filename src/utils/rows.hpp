#pragma once
// The rows of the firmware updater, the update check and the colour-scheme query:
//
//   update_firmware_call  sync   `handle`                       null at once; the task picks
//                                                               a file and starts the updater
//   get_latest_version    async  `client`                       array of Version (network)
//   check_update          async  `window`, `version` (list)     boolean
//   open_update_url       async  `window`, `version`, `str`     null before the user answers
//   get_theme             async  `window`                       "light" or "dark"
//
// The dialogs go through the desktop seam (dispatcher/desktop.hpp); with no desktop a
// dialog counts as dismissed. Their requests:
//
//   {"kind":"open_file","filters":[{"label":"Firmware File","extensions":["hex"]}]}
//       answer: the picked path as a string, or null
//   {"kind":"message","level":"info","title":"Kestrin Configurator","text":STR,"buttons":"yes_no"}
//       answer: true for Yes; anything else is No
//
// The application's resource directory is the managed settings' one, by default the directory
// of the running program.

#include <filesystem>
#include <string>

#include "dispatcher/table.hpp"
#include "kestrin/result.hpp"

namespace kestrin_configurator::utils {

/// `relative` inside the application's resource directory.
kestrin::Result<std::filesystem::path, std::string> resource_path(const std::string& relative);

void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::utils
