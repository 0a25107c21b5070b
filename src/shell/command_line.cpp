#include "shell/command_line.hpp"

#include <getopt.h>

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shell/fatal_dialog.hpp"
#include "utils/build_settings.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr const char* kProductTitle = "Kestrin Configurator for v2";

enum Option : int { kHelp = 'h', kVersion = 0x100 };

}  // namespace

std::string usage_text() {
  return fmt::format(
      "Usage: {0} [OPTION]...\n"
      "Opens the window of {1}, which sets up the Kestrin keypads\n"
      "and the Zendra keyboard.\n"
      "\n"
      "  -h, --help     print this help and exit\n"
      "      --version  print the name and version and exit\n",
      kProgramName, kProductTitle);
}

std::string version_text() {
  return fmt::format("{} ({}) {}\n", kProgramName, kProductTitle, build_settings::kAppVersion);
}

std::optional<int> answer_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == kFatalDialogOption || only == kCrashNamerOption) return std::nullopt;
  }
  // getopt_long reorders the list it reads: it reads a copy, and the program keeps its own
  // list for the hand-over to a running instance.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  static const option kLong[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // Its own messages are left off: the program writes its own, to the stream it is given.
  opterr = 0;
  optind = 0;  // a full new start of the reader, whatever an earlier call left
  int index = 0;
  const int got = getopt_long(argc, args.data(), "h", kLong, &index);
  switch (got) {
    case -1: return std::nullopt;
    case kHelp: out << usage_text() << std::flush; return 0;
    case kVersion: out << version_text() << std::flush; return 0;
    default: {
      // A long option is named by the argument it was in (a value given to an option that
      // takes none included), a short one by its letter.
      const std::string_view arg = optind > 0 ? args[optind - 1] : "";
      const std::string named =
          arg.substr(0, 2) == "--" ? std::string(arg) : std::string("-") + static_cast<char>(optopt);
      err << fmt::format("{}: unknown option '{}'\n", kProgramName, named) << usage_text() << std::flush;
      return 2;
    }
  }
}

}  // namespace kestrin_configurator::shell
