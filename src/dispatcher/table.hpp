#pragma once
// The command table: one row per command, registered by each command module.
//
// A row names the command, its JSON argument keys and managed parameters in parameter
// order, its result, its mode, and `prepare`, which decodes every JSON argument (taking
// no lock) into a body ready to run. Rows are made with dispatcher::command() (row.hpp):
//
//   table.add(command("set_key_config_4k", Mode::Sync, cmd4k::set_key_config_4k,
//                     state_arg<&AppState::device_handle_4k>("deviceHandle"),
//                     json_arg<kestrin4k::config::Key>("config", read_json<kestrin4k::config::Key>)));
//
// Each JSON argument and the result carry their JSON type (kestrin/record/schema.hpp), from
// which the command schema is printed (the page's command and record types follow it).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/app.hpp"
#include "dispatcher/desktop.hpp"
#include "dispatcher/outcome.hpp"
#include "kestrin/record/schema.hpp"
#include "kestrin/result.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::dispatcher {

/// Sync: runs on the main thread before the next call. Async: a task on the worker pool.
/// OwnThread: a synchronous command whose body runs on a thread of its own (a long loop
/// such as the firmware upload), so that the window stays responsive; its events and its
/// answer still leave in order through the one channel.
enum class Mode { Sync, Async, OwnThread };

/// What a command body sees of the application.
struct Context {
  state::AppState& state;
  App& app;
  Desktop* desktop = nullptr;  // dialogs and links; null where there is no desktop
};

/// A body with its arguments bound; it takes the locks it needs when it runs.
using Body = std::function<Outcome()>;

struct Row {
  std::string name;
  Mode mode = Mode::Sync;
  std::vector<std::string> json_keys;                  // JSON arguments, in parameter order
  std::vector<kestrin::record::Describer> json_types;  // their types, by json_keys
  std::vector<std::string> other_keys;                 // managed state and the application handle
  std::vector<const void*> state;                      // the managed values it reads: state_tag<&AppState::m>
  kestrin::record::Describer result = nullptr;         // the JSON type of the result
  /// Decodes the JSON arguments (no lock, no device) and binds the body, or refuses the
  /// call with the argument-error text.
  std::function<kestrin::Result<Body, std::string>(Context&, const Json& args)> prepare;
};

class CommandTable {
public:
  /// Adds a row; a second row of the same name is a bug and throws.
  void add(Row row);
  /// The row of exactly this name (byte for byte), or null.
  const Row* find(std::string_view name) const;
  std::size_t size() const noexcept { return rows_.size(); }
  /// Every row, ordered by name.
  std::vector<const Row*> rows() const;

private:
  std::map<std::string, Row, std::less<>> rows_;
};

/// The identity of a managed value of the application state, by its member.
template <auto Member>
inline constexpr char state_tag_of = 0;
template <auto Member>
constexpr const void* state_tag() {
  return &state_tag_of<Member>;
}

/// A command module's registration function.
using Registrar = void (*)(CommandTable&);

}  // namespace kestrin_configurator::dispatcher
