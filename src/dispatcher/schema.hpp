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
// enumerations are in name order.

#include "dispatcher/table.hpp"

namespace kestrin_configurator::dispatcher {

/// The schema of `table`; throws std::logic_error when two types share a name or a row
/// reads a managed value that has no name here.
Json command_schema(const CommandTable& table);

}  // namespace kestrin_configurator::dispatcher
