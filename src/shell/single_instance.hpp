#pragma once
// The single-instance guard on the D-Bus session bus.
//
// The first launch owns the bus name "org.<bus id>.SingleInstance" (the bus id is the
// application identifier with "." and "-" replaced by "_") and serves
// "org.SingleInstance.DBus.ExecuteCallback(as argv, s cwd)" at "/org/<bus id>/SingleInstance"
// by calling its callback on the main loop. A later launch finds the name owned, calls the
// method with its own argument list and working directory, ignores the outcome and is
// told to end.
//
//   switch (claim_single_instance(kAppId, argv_list, on_second_launch)) {
//     case Claim::Running: std::_Exit(0);   // another instance runs
//     ...
//   }
//
// Without a session bus the guard cannot tell, and the application starts unguarded.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_configurator::shell {

/// Called on the main thread with a later launch's argument list and working directory.
using SecondLaunch = std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

enum class Claim {
  Owner,    // this process owns the name and serves the method
  Running,  // another instance owns it and was told about this launch
  NoBus,    // no session bus: no guard
};

/// "kestrin_configurator_v2" for "kestrin.configurator.v2".
std::string bus_id(std::string_view app_id);
std::string bus_name(std::string_view app_id);
std::string object_path(std::string_view app_id);

/// Claims the bus name for this process (synchronously, before any window exists).
Claim claim_single_instance(std::string_view app_id, const std::vector<std::string>& argv,
                            SecondLaunch on_second_launch);

/// The line the running instance writes for a later launch, newline included:
/// product name, ", ", the argument list in debug form, ", ", the working directory.
///   KestrinConfiguratorForV2, ["/usr/bin/kestrin-configurator", "--x"], /home/user
std::string second_instance_line(std::string_view product, const std::vector<std::string>& argv, std::string_view cwd);

/// One text in debug form: double quotes, with \" \\ \t \r \n \0 and \u{..} for the other
/// control characters.
std::string debug_quoted(std::string_view text);

}  // namespace kestrin_configurator::shell
