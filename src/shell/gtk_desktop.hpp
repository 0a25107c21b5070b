#pragma once
// GtkDesktop: the desktop services of the commands over GTK.
//
// Dialog requests (JSON, as the commands build them):
//
//   {"kind": "message", "level": "info"|"warning"|"error", "title": T, "text": X,
//    "buttons": "ok"|"yes_no"}                       -> true (OK, Yes), false (No), null (closed)
//   {"kind": "open_file", "filters": [{"label": L, "extensions": ["pcf"]}]}
//                                                    -> the chosen path, or null
//   {"kind": "save_file", "file_name": N, "filters": [...], "confirm_overwrite": true,
//    "folder": F}                                    -> the chosen path, or null
//
// A file dialog given "folder" opens there; without it, the desktop chooses.
//
// Message texts are shown literally (never markup, never a format string). File dialogs
// are GtkFileChooserNative, so the desktop portal's dialog is used where there is one; the
// save dialog asks before it overwrites a file. Every dialog runs on the main loop: a
// worker that asks waits for the answer; on the main thread the dialog runs in a nested
// loop. Links and files open with the user's default programs.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "dispatcher/desktop.hpp"
#include <thread>

#include "dispatcher/executor.hpp"

namespace kestrin_configurator::shell {

/// The open-file request for a file input of the page, from its accept list (comma-separated,
/// as the HTML attribute): one filter of its file extensions (".bin" gives "*.bin"), none
/// when it names no extension (MIME types alone, or empty).
dispatcher::Json file_input_request(std::string_view accept);

class GtkDesktop final : public dispatcher::Desktop {
public:
  /// Made on the main thread. `parent`: the window the dialogs belong to (may answer null).
  GtkDesktop(dispatcher::MainExecutor& main, std::function<GtkWindow*()> parent)
      : main_(main), parent_(std::move(parent)), main_thread_(std::this_thread::get_id()) {}

  dispatcher::Json dialog(const dispatcher::Json& request) override;
  void open(const std::string& target) override;

  /// Shows the dialog of `request` on the main thread and calls `done` with its answer.
  void show(const dispatcher::Json& request, std::function<void(dispatcher::Json)> done);

private:
  dispatcher::MainExecutor& main_;
  std::function<GtkWindow*()> parent_;
  std::thread::id main_thread_;
};

}  // namespace kestrin_configurator::shell
