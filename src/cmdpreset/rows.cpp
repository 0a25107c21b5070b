// The rows of the preset commands in the command table.

#include <memory>
#include <optional>

#include "cmdpreset/cmdpreset.hpp"
#include "cmdpreset/preset_file.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::cmdpreset {

namespace {

using device_preset::DevicePreset;
using dispatcher::Body;
using dispatcher::Context;
using dispatcher::Json;
using dispatcher::Mode;
using dispatcher::Outcome;

// Gives the preset parser the reader signature json_arg takes. load_preset_kb's row and
// decode_preset both use it, so a malformed preset is described by the same text in either.
kestrin::Result<DevicePreset, std::string> read_preset_arg(const Json& value) {
  return device_preset::from_json(value);
}

/// The file commands wait on the desktop's dialogs, which the context carries, so their
/// rows bind the desktop themselves; the argument rules are those of every other row.
kestrin::Result<DevicePreset, std::string> decode_preset(std::string_view command, const Json& args) {
  constexpr std::string_view key = "preset";
  // The lookup runs only on an object. Arguments of another kind, such as an array or null, end up
  // in the same missing-key error as an object without the key.
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return kestrin::Err(dispatcher::invalid_args(key, command, dispatcher::missing_key(command, key)));
  // A key that is present with a null value is not missing: it reaches the reader, whose text then
  // goes into the error.
  auto preset = read_preset_arg(*it);
  if (!preset) return kestrin::Err(dispatcher::invalid_args(key, command, preset.error()));
  return std::move(*preset);
}

// Fills in by hand what command() supplies for the other rows. The entries of json_keys and
// json_types belong together by position, so a new argument needs one in each.
dispatcher::Row save_preset_to_file_row() {
  dispatcher::Row row;
  row.name = "save_preset_to_file";
  row.mode = Mode::Async;
  row.json_keys = {"preset"};
  row.json_types = {&kestrin::record::describe_type<DevicePreset>};
  row.result = &dispatcher::detail::describe_result<void>;
  // The folder of the last export lives as long as the table, which is the program's run.
  row.prepare = [name = row.name, last = std::make_shared<ExportFolder>()](
                    Context& ctx, const Json& args) -> kestrin::Result<Body, std::string> {
    // Decoding comes before the body is built, so bad arguments fail in prepare and no dialog
    // opens.
    auto preset = decode_preset(name, args);
    if (!preset) return kestrin::Err(std::move(preset).error());
    // The body owns the preset and copies the desktop pointer, so it holds no reference to ctx or
    // args. Its copy of the shared pointer makes every run of the command use one ExportFolder,
    // and keeps that alive while the body exists.
    return Body([preset = std::move(*preset), desktop = ctx.desktop, last]() -> Outcome {
      auto saved = save_preset_to_file(preset, desktop, last.get());
      if (!saved) return Outcome::reject(error::to_ipc_error(std::move(saved).error()));
      // A cancelled dialog also counts as success in save_preset_to_file, so the page gets null in
      // both cases.
      return Outcome::resolve(nullptr);
    });
  };
  return row;
}

// The row names no JSON keys and its prepare ignores the arguments, so preparing it cannot fail;
// errors come only from the body.
dispatcher::Row load_preset_from_file_row() {
  dispatcher::Row row;
  row.name = "load_preset_from_file";
  row.mode = Mode::Async;
  row.result = &kestrin::record::describe_type<std::optional<DevicePreset>>;
  row.prepare = [](Context& ctx, const Json&) -> kestrin::Result<Body, std::string> {
    return Body([desktop = ctx.desktop]() -> Outcome {
      auto preset = load_preset_from_file(desktop);
      if (!preset) return Outcome::reject(error::to_ipc_error(std::move(preset).error()));
      // Two layers to unwrap: the Result is known to hold a value here, and the optional inside it
      // is empty after a cancelled dialog, which becomes null.
      return Outcome::resolve(*preset ? device_preset::to_json(**preset) : Json(nullptr));
    });
  };
  return row;
}

}  // namespace

void register_commands(dispatcher::CommandTable& table) {
  using dispatcher::command;
  using dispatcher::json_arg;
  using tallowmir::config::Device;

  table.add(command(
      "gen_preset_kb", Mode::Sync,
      [](std::string name, Device config) { return gen_preset_kb(std::move(name), config); },
      json_arg<std::string>("name", dispatcher::read_json<std::string>),
      json_arg<Device>("config", dispatcher::read_json<Device>)));
  table.add(command(
      "load_preset_kb", Mode::Sync,
      [](Device config, DevicePreset preset) { return load_preset_kb(std::move(config), preset); },
      json_arg<Device>("config", dispatcher::read_json<Device>), json_arg<DevicePreset>("preset", read_preset_arg)));
  // These two are finished rows already, so they are added without command().
  table.add(save_preset_to_file_row());
  table.add(load_preset_from_file_row());
}

}  // namespace kestrin_configurator::cmdpreset
