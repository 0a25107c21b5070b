/*
 * Builds the schema by walking the table's rows and calling the describer functions they carry.
 * Those calls share one SchemaTypes, which gathers the records and enumerations they meet, so
 * these are read out last, after the commands, key codes and lighting modes. A row with a missing
 * type or an unnamed managed value throws, so no partial schema is returned.
 */
#include "dispatcher/schema.hpp"

#include <stdexcept>
#include <utility>

#include "kestrin/record/keycode.hpp"
#include "kestrin/record/schema.hpp"

namespace kestrin_configurator::dispatcher {

namespace {

using state::AppState;

// The managed values other than the families' slots, which the family table names.
std::string_view state_name(const void* tag, std::span<const FamilySchema> families) {
  // Matched by tag address, before the families' slots. A command that reads a further AppState
  // member needs an entry here or a family slot, or building the schema throws.
  static const std::pair<const void*, std::string_view> kNames[] = {
      {state_tag<&AppState::client>(), "client"},
      {state_tag<&AppState::iap_device>(), "iap_device"},
      {state_tag<&AppState::api_handle>(), "api_handle"},
      {state_tag<&AppState::settings>(), "settings"},
  };
  for (const auto& [t, name] : kNames)
    if (t == tag) return name;
  for (const FamilySchema& f : families)
    if (f.slot == tag) return f.slot_name;
  throw std::logic_error("a command reads a managed value that the schema does not name");
}

}  // namespace

Json command_schema(const CommandTable& table, std::span<const FamilySchema> families) {
  kestrin::record::SchemaTypes types;
  Json commands = Json::object();
  for (const Row* row : table.rows()) {
    Json entry = Json::object();
    entry["mode"] = row->mode == Mode::Async ? "async" : "sync";
    if (row->mode == Mode::OwnThread) entry["ownThread"] = true;
    Json args = Json::object();
    for (std::size_t i = 0; i < row->json_keys.size(); ++i) {
      // The two lists are parallel: collect_keys pushes a key and its describer together. The
      // bounds test comes first, so a row filled in another way with too few types is reported
      // instead of read past its end.
      if (i >= row->json_types.size() || row->json_types[i] == nullptr)
        throw std::logic_error("command " + row->name + " has an argument without a type: " + row->json_keys[i]);
      args[row->json_keys[i]] = row->json_types[i](types);
    }
    entry["args"] = std::move(args);
    if (row->result == nullptr) throw std::logic_error("command " + row->name + " has no result type");
    entry["result"] = row->result(types);
    Json state = Json::array();
    for (const void* tag : row->state) state.push_back(state_name(tag, families));
    entry["state"] = std::move(state);
    entry["managed"] = row->other_keys;
    // Json keeps insertion order, so the commands appear in the order in which table.rows() yields
    // them.
    commands[row->name] = std::move(entry);
  }
  Json out = Json::object();
  out["commands"] = std::move(commands);
  // Described before the enumerations are read out, so the KeyCode values do not depend on some
  // command using the type.
  out["keyCodes"] = kestrin::record::describe_type<kestrin::keycode::KeyCode>(types);
  Json lighting = Json::object();
  for (const FamilySchema& f : families)
    if (f.lighting_modes != nullptr) lighting[std::string(f.suffix)] = f.lighting_modes(types);
  out["lightingModes"] = std::move(lighting);
  Json records = Json::object();
  for (const auto& [name, fields] : types.records()) records[name] = fields;
  Json enums = Json::object();
  for (const auto& [name, values] : types.enums()) enums[name] = values;
  out["records"] = std::move(records);
  out["enums"] = std::move(enums);
  return out;
}

}  // namespace kestrin_configurator::dispatcher
