#pragma once
// The program's command line, answered before anything else is done: no display is opened,
// no bus is asked, no log file is prepared and no device is touched.
//
//   kestrin-configurator [OPTION]... [ARGUMENT]...
//
//   -h, --help     the usage on standard output, status 0
//       --version  the name and version on standard output, status 0
//
// Options are read as getopt_long reads them (unique abbreviations, "--" ends them, anywhere
// on the line). The first one decides. An unknown option is named on standard error,
// followed by the usage, and ends with status 2. An answer that cannot be written to
// standard output (a full disk) ends with status 1 and one line on standard error,
// "kestrin-configurator: write error: REASON", as GNU programs do. Other arguments
// are no options: the program starts, and a second launch hands them over to the running
// instance. The modes the program starts itself in (the fatal dialog's child and the crash
// frames' namer, own_child_mode) are left to start the program and are not in the usage;
// typed by a user, their options are unknown ones.
//
//   int main(int argc, char** argv) {
//     if (auto status = answer_command_line(argc, argv, std::cout, std::cerr)) return *status;
//     ...
//   }

#include <optional>
#include <ostream>
#include <string>

namespace kestrin_configurator::shell {

/// The name the program is installed under; its messages on standard error start with it.
inline constexpr const char* kProgramName = "kestrin-configurator";

/// The usage that --help prints.
std::string usage_text();

/// The line that --version prints.
std::string version_text();

/// Answers the command line: the exit status when it was answered here (--help, --version,
/// an unknown option), nullopt when the program is to start.
std::optional<int> answer_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace kestrin_configurator::shell
