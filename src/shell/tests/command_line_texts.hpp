#pragma once
// What the program's command line answers, byte for byte: the unit tests of the reader and
// the tests of the built program compare with these.

#include <string>

namespace command_line_texts {

inline constexpr const char* kUsage =
    "Usage: kestrin-configurator [OPTION]...\n"
    "Opens the window of Kestrin Configurator for v2, which sets up the Kestrin keypads\n"
    "and the Zendra keyboard.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the name and version and exit\n";

inline constexpr const char* kVersion = "kestrin-configurator (Kestrin Configurator for v2) 1.0.3\n";

inline constexpr const char* kNoDisplay = "kestrin-configurator: cannot open the display\n";

/// An answer that could not be written to a full device (/dev/full).
inline constexpr const char* kWriteErrorFull = "kestrin-configurator: write error: No space left on device\n";

/// The complaint about an unknown option, `named` as it was given, followed by the usage.
inline std::string unknown_option(const std::string& named) {
  return "kestrin-configurator: unknown option '" + named + "'\n" + kUsage;
}

}  // namespace command_line_texts
