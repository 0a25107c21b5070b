#pragma once
// The desktop services that commands wait on: native dialogs and opening a link or file
// with the user's programs. The application shell implements them over GTK; the command
// harness answers from a script.

#include <string>

#include "dispatcher/outcome.hpp"

namespace kestrin_configurator::dispatcher {

class Desktop {
public:
  virtual ~Desktop() = default;
  /// Shows a native dialog described by `request` and waits for the user's answer (null
  /// when the dialog was dismissed). Called from a worker thread, never the main thread.
  virtual Json dialog(const Json& request) = 0;
  /// Opens `target` (a URL or a path) with the user's default program.
  virtual void open(const std::string& target) = 0;
};

}  // namespace kestrin_configurator::dispatcher
