/*
 * Shows the text of a fatal error in a GTK message dialog, from whatever thread failed. A failure
 * on the main thread shows the dialog in place; on another thread it is handed to the main loop,
 * and if the loop is not running or does not take it in time, a child process of the same program
 * shows it. The child gets the text on its standard input and recognises its role by an
 * environment variable holding its parent's process id. install_fatal_dialog has to run first, on
 * the thread that will run the main loop.
 */
#include "shell/fatal_dialog.hpp"

#include <gtk/gtk.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "kestrin/fatal.hpp"

extern char** environ;

namespace kestrin_configurator::shell {

namespace {

std::thread::id g_main_thread;
std::atomic<long long> g_handoff_ms{kFatalHandoffLimit.count()};
std::atomic<bool> g_loop_running{false};

/// A request handed to the main loop; shared by the failing thread and the loop.
struct Request {
  // Set before the request is queued and not changed after, so take_request reads it without the
  // mutex.
  std::string text;
  std::mutex mutex;
  std::condition_variable cv;
  // At most one of taken and abandoned becomes true, as each is set under the mutex by a side that
  // has ruled out the other. So the dialog is shown by the loop or by a child, not by both.
  bool taken = false;
  bool abandoned = false;
  bool done = false;
};

// Only success is remembered: after a failure the next call tries again.
bool ensure_gtk() {
  static bool ready = false;
  if (!ready) ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

int take_request(void* data) {
  // A copy of its own keeps the request alive to the end, whatever the other owners do.
  auto request = *static_cast<std::shared_ptr<Request>*>(data);
  {
    std::lock_guard lock(request->mutex);
    if (request->abandoned) return G_SOURCE_REMOVE;
    request->taken = true;
  }
  request->cv.notify_all();
  // Runs with the mutex released, and returns only once the user has closed the dialog.
  show_fatal_dialog_here(request->text);
  {
    std::lock_guard lock(request->mutex);
    request->done = true;
  }
  request->cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_request(void* data) { delete static_cast<std::shared_ptr<Request>*>(data); }

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A signal before any byte was written is no failure. A short write moves on: 4 of 10 bytes
    // written leaves 6 for the next turn.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

/// Shows the dialog from a child process of this program and waits for it to end.
void show_in_child(const std::string& text) {
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never reach its end. The copy dup2 makes on standard input stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  char program[] = "kestrin-configurator";
  char option[] = "--fatal-dialog";
  char* argv[] = {program, option, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    return;
  }
  // The close that follows ends the child's input, so it must come before the wait.
  write_all(pipe_fds[1], text);
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void dialog_hook(const std::string& text) {
  if (std::this_thread::get_id() == g_main_thread) {
    // The main loop cannot run while its own thread fails: show the dialog right here.
    if (ensure_gtk()) show_fatal_dialog_here(text);
    return;
  }
  if (g_loop_running.load()) {
    auto request = std::make_shared<Request>();
    request->text = text;
    g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, take_request, new std::shared_ptr<Request>(request),
                               free_request);
    std::unique_lock lock(request->mutex);
    // The predicate also covers a request taken before this wait began.
    const bool taken =
        request->cv.wait_for(lock, std::chrono::milliseconds(g_handoff_ms.load()), [&] { return request->taken; });
    if (taken) {
      // No limit here: the dialog is up and stays until the user answers.
      request->cv.wait(lock, [&] { return request->done; });
      return;
    }
    // The lock is still held since the timed-out check, so the loop cannot take the request in
    // between.
    request->abandoned = true;
  }
  show_in_child(text);
}

}  // namespace

void install_fatal_dialog() {
  g_main_thread = std::this_thread::get_id();
  // The children below find it and know they were started by this process.
  ::setenv(kOwnChildVariable, std::to_string(::getpid()).c_str(), 1);
  kestrin::fatal::install_fatal_handler();
  kestrin::fatal::set_dialog_hook(dialog_hook);
  // A crash signal cannot use the toolkit: its dialog always comes from a child process.
  kestrin::fatal::install_crash_handler("/proc/self/exe", {"kestrin-configurator", kFatalDialogOption},
                                        {"kestrin-configurator", kCrashNamerOption});
}

void set_fatal_handoff_limit(std::chrono::milliseconds limit) { g_handoff_ms.store(limit.count()); }

void set_main_loop_running(bool running) { g_loop_running.store(running); }

void show_fatal_dialog_here(const std::string& text) {
  // GTK needs valid UTF-8, and an error text may hold any bytes.
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  // The text is shown as it is: never markup, never a format string.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", valid);
  g_free(valid);
  gtk_window_set_title(GTK_WINDOW(dialog), kFatalDialogTitle);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

const char* own_child_mode(int argc, char** argv) {
  if (argc != 2) return nullptr;
  const char* parent = std::getenv(kOwnChildVariable);
  // With parent 4711 the variable reads "4711" and matches getppid() only in its direct children;
  // a grandchild that inherits it gets null.
  if (parent == nullptr || std::to_string(::getppid()) != parent) return nullptr;
  for (const char* mode : {kFatalDialogOption, kCrashNamerOption}) {
    if (std::string_view(argv[1]) == mode) return mode;
  }
  return nullptr;
}

std::optional<int> run_fatal_dialog_child(int argc, char** argv) {
  const char* mode = own_child_mode(argc, argv);
  // own_child_mode returns the constant itself, not argv[1], so comparing pointers is enough; null
  // passes both tests and gives nullopt.
  if (mode == kCrashNamerOption) return kestrin::fatal::name_crash_frames(std::cin, std::cout);
  if (mode != kFatalDialogOption) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  gdk_set_program_class(g_get_prgname());  // the main window's WM_CLASS, not its capitalised name
  show_fatal_dialog_here(text);
  return 0;
}

}  // namespace kestrin_configurator::shell
