#pragma once
// The dialog of the fatal-failure report.
//
// The report on standard error is written first (kestrin/fatal.hpp); then the information
// dialog titled "Kestrin Configurator" shows the report's text with one OK button, and the
// process ends with status 1 once it is closed. Where the dialog is shown:
//
//   - failing on the main thread: right there (the toolkit is initialised first if need be);
//   - failing on another thread: the main loop shows it when it takes the request within
//     the hand-off limit (2 s); otherwise, or when no main loop runs, a child process of
//     this program shows it (`--fatal-dialog`, the text on its standard input), so that a
//     blocked main loop never leaves the failing process hanging.
//
// A crash signal (a fault, an abort) always has its dialog shown by that child process, once
// another one (`--name-crash-frames`) has named the frames of its backtrace.
// When no dialog can be shown at all the process still ends with status 1.
//
// Those two modes are the program's own, out of a user's reach: a process is in one only when
// its option is the one argument and kOwnChildVariable, which install_fatal_dialog sets, holds
// the process id of its parent. A user who types the option gets the answer to an unknown
// option (answer_command_line).
//
//   int main(int argc, char** argv) {
//     if (auto status = run_fatal_dialog_child(argc, argv)) return *status;
//     install_fatal_dialog();
//     ...
//   }

#include <chrono>
#include <optional>
#include <string>

namespace kestrin_configurator::shell {

inline constexpr const char* kFatalDialogTitle = "Kestrin Configurator";
inline constexpr const char* kFatalDialogOption = "--fatal-dialog";
inline constexpr const char* kCrashNamerOption = "--name-crash-frames";
/// Set by the program in its own environment, which its children inherit: its process id.
inline constexpr const char* kOwnChildVariable = "KESTRIN_CONFIGURATOR_PARENT";
inline constexpr std::chrono::milliseconds kFatalHandoffLimit{2000};

/// Installs the fatal handler with this dialog; the calling thread is the main thread, and no
/// other thread runs yet (kOwnChildVariable is set in the environment).
void install_fatal_dialog();

/// The mode the program started itself in: kFatalDialogOption or kCrashNamerOption when it is
/// the one argument and kOwnChildVariable holds the parent's process id; nullptr otherwise.
const char* own_child_mode(int argc, char** argv);

/// Shortens or lengthens the time the main loop has to take the dialog (tests).
void set_fatal_handoff_limit(std::chrono::milliseconds limit);

/// Tells the dialog whether the GTK main loop runs (requests can be handed to it).
void set_main_loop_running(bool running);

/// In the child started for the dialog (own_child_mode is kFatalDialogOption): shows the text
/// read from standard input and answers the exit status. In the one started to name a crash's
/// frames (kCrashNamerOption): names them. Otherwise nullopt.
std::optional<int> run_fatal_dialog_child(int argc, char** argv);

/// Shows the dialog with `text` on the calling (main) thread and returns once it is closed.
void show_fatal_dialog_here(const std::string& text);

}  // namespace kestrin_configurator::shell
