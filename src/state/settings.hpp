#pragma once
// Where the application finds the update server and its bundled resources. Fixed at
// start-up (the build's settings, or a test tool's choice) and read without a lock.

#include <filesystem>
#include <optional>
#include <string>

#include "utils/build_settings.hpp"

namespace kestrin_configurator::state {

struct Settings {
  /// Base address of the update server, without a trailing slash.
  std::string update_server = build_settings::kUpdateServer;
  /// The application's resource directory; none: the directory of the running program.
  std::optional<std::filesystem::path> resource_dir;
};

}  // namespace kestrin_configurator::state
