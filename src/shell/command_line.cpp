#include "shell/command_line.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shell/fatal_dialog.hpp"
#include "utils/build_settings.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr const char* kProductTitle = "Kestrin Configurator for v2";

enum Option : int { kHelp = 'h', kVersion = 0x100 };

/// Writes an answer to standard output: 0, or 1 with one line on standard error when it could
/// not be written.
int answer(std::ostream& out, std::ostream& err, const std::string& text) {
  errno = 0;
  out << text << std::flush;
  if (out) return 0;
  const int error = errno;
  err << fmt::format("{}: write error{}\n", kProgramName, error != 0 ? std::string(": ") + std::strerror(error) : "")
      << std::flush;
  return 1;
}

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
  if (own_child_mode(argc, argv) != nullptr) return std::nullopt;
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
    case kHelp: return answer(out, err, usage_text());
    case kVersion: return answer(out, err, version_text());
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
