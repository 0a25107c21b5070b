#pragma once
// The one fatal report of a process, claimed by the failure handler or the crash signal
// handler, whichever comes first, and the log file both write it to. Every function here is
// safe in a signal handler.

#include <sys/types.h>

namespace kestrin::fatal::detail {

/// The calling thread's kernel id.
pid_t current_thread() noexcept;

/// Claims the report for the calling thread: true for the first claim of the process.
bool claim_report() noexcept;

/// The thread that claimed the report, 0 while none has.
pid_t reporter() noexcept;

/// The log file the report is appended to (set_crash_log_file), -1 while none is set.
int report_log_file() noexcept;

}  // namespace kestrin::fatal::detail
