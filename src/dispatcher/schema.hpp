#pragma once
// The command schema: the command table and what it exchanges, described as one JSON value,
// from which the page's command and record types are made.
//
//   {"commands": {"calibration_key_kb": {"mode": "sync", "args": {"keyIndexs": {"list": "number"}},
//                                        "result": "null", "state": ["device_handle_zendra"],
//                                        "managed": ["deviceHandle"]}, ...},
//    "records": {"Rgb": [{"name": "red", "type": "number"}, ...], ...},
//    "enums": {"KeyCode": [{"name": "None", "value": 0}, ...], ...},
//    "keyCodes": {"enum": "KeyCode"},
//    "lightingModes": {"4k": {"enum": "LightingMode4k"}, "3k": {"enum": "LightingMode3k"}}}
//
// Types are written as kestrin/record/schema.hpp describes. "mode" is "sync" or "async"; a
// synchronous command whose body runs on a thread of its own also has "ownThread": true.
// "state" names the application state's managed values that the command reads, "managed"
// every parameter that the page does not send, in parameter order. Commands, records and
// enumerations are in name order; "lightingModes" has every family with a lighting record,
// in the order of `families`.

#include <span>
#include <string_view>

#include "dispatcher/table.hpp"

namespace kestrin_configurator::dispatcher {

/// What the schema says of one device family, taken from its entry of the family table:
/// the name of its slot in the managed state and, where it has a lighting record, the type
/// of its lighting modes.
struct FamilySchema {
  std::string_view suffix;
  const void* slot = nullptr;  // state_tag of its slot
  std::string_view slot_name;
  kestrin::record::Describer lighting_modes = nullptr;
};

/// The schema of `table`; throws std::logic_error when two types share a name or a row
/// reads a managed value that has no name here or among the families' slots.
Json command_schema(const CommandTable& table, std::span<const FamilySchema> families);

}  // namespace kestrin_configurator::dispatcher
