#pragma once
// The JSON form of a command result: JSON values as they are, texts, booleans and numbers
// as themselves, sequences as arrays, and described records by their record binding
// (keys in declaration order).

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "dispatcher/outcome.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::dispatcher {

template <typename T>
Json encode(const T& value);

namespace detail {
template <typename T>
struct is_sequence : std::false_type {};
template <typename T, typename A>
struct is_sequence<std::vector<T, A>> : std::true_type {};
template <typename T, std::size_t N>
struct is_sequence<std::array<T, N>> : std::true_type {};
}  // namespace detail

/// Described records go through the record binding, types with an nlohmann hook through
/// it; anything else provides `to_result_json`, found by argument-dependent lookup.
template <typename T>
Json encode(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (detail::is_sequence<T>::value) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(encode(item));
    return array;
  } else if constexpr (std::is_enum_v<T>) {
    return Json(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (kestrin::record::Record<T>) {
    return kestrin::record::to_json(value);
  } else if constexpr (std::is_constructible_v<Json, const T&>) {
    return Json(value);  // types with a JSON hook of their own (the status records)
  } else {
    return to_result_json(value);
  }
}

}  // namespace kestrin_configurator::dispatcher
