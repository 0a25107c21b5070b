#pragma once
// Readers of JSON arguments for command rows: the strict JSON reader of the record
// binding, whose complaint is the {reason} of the refusal text. A null is a value of the
// wrong type for every argument.
//
//   json_arg<std::uint8_t>("index", read_json<std::uint8_t>)
//     256    -> "invalid value: integer `256`, expected u8"
//     "3"    -> "invalid type: string \"3\", expected u8"
//     null   -> "invalid type: null, expected u8"

#include <string>

#include "dispatcher/outcome.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::dispatcher {

template <typename T>
kestrin::Result<T, std::string> read_json(const Json& value) {
  return kestrin::record::from_json<T>(value);
}

}  // namespace kestrin_configurator::dispatcher
