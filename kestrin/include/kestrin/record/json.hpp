#pragma once
// JSON forms of described records.
//
//   nlohmann::ordered_json j = kestrin::record::to_json(key);     // keys in declaration order
//   auto a = kestrin::record::from_json<Key>(j);                   // strict reader of a value
//   auto b = kestrin::record::from_json_text<DevicePreset>(text);  // text: repeats refused,
//   if (!b) log(b.error());                                        //   "... at line 1 column 9"
//
// Written forms: a record is an object of its fields in declaration order, a fixed array or
// vector an array, an enumeration its number, an absent optional null, a bool true/false.
// A float is widened to double (12 is written 12.0). The reading rules are in read.hpp.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/record/document.hpp"
#include "kestrin/record/read.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"

namespace kestrin::record {

template <typename T>
nlohmann::ordered_json to_json(const T& v) {
  using J = nlohmann::ordered_json;
  if constexpr (Custom<T>) {
    return Codec<T>::to_json(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return J(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return J(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return J(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return J(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return J(v);
  } else if constexpr (std::is_enum_v<T>) {
    return J(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(v)));
  } else if constexpr (Record<T>) {
    J j = J::object();
    for_each_field<T>([&](const auto& f) {
      j[std::string(f.name)] = to_json(v.*(f.member));
      return true;
    });
    return j;
  } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
    J j = J::array();
    for (const auto& e : v) j.push_back(to_json(e));
    return j;
  } else if constexpr (is_optional<T>::value) {
    return v ? to_json(*v) : J(nullptr);
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

/// Reads a T from a document value by the reading rules of `flavour`.
template <typename T>
Result<T, std::string> from_value(const Value& v, Flavour flavour) {
  ReadContext cx(flavour);
  T out{};
  if (!read_value(v, out, cx)) return Err(cx.message());
  return out;
}

/// Strict reader of a JSON value (command arguments): the complaint text is the error.
template <typename T>
Result<T, std::string> from_json(const nlohmann::ordered_json& j);

namespace detail {

/// `j` itself when it is a scalar, else an empty container of its kind: all that a complaint
/// about its type looks at.
inline nlohmann::ordered_json shallow(const nlohmann::ordered_json& j) {
  if (j.is_array()) return nlohmann::ordered_json::array();
  if (j.is_object()) return nlohmann::ordered_json::object();
  return j;
}

template <typename T>
struct number_list : std::false_type {};
template <typename E, typename A>
struct number_list<std::vector<E, A>> : std::bool_constant<std::is_integral_v<E> && !std::is_same_v<E, bool>> {};
template <typename T>
inline constexpr bool is_number_list = number_list<T>::value;

/// A list of integers (a firmware image, a key list) read straight from the parsed array,
/// without the generic value tree, whose node per element would cost a hundred times the
/// list itself. The complaints are those of the generic reader.
template <typename T>
Result<T, std::string> number_list_from_json(const nlohmann::ordered_json& j) {
  using E = typename T::value_type;
  if (!j.is_array()) {
    auto v = value_from_json(shallow(j));
    if (!v) return Err(v.error());
    return from_value<T>(*v, Flavour::json);
  }
  T out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (e.is_number_unsigned()) {
      const auto n = e.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<E>::max())) {
        out.push_back(static_cast<E>(n));
        continue;
      }
    }
    auto one = from_json<E>(shallow(e));
    if (!one) return Err(std::move(one).error());
    out.push_back(*one);
  }
  return out;
}

}  // namespace detail

template <typename T>
Result<T, std::string> from_json(const nlohmann::ordered_json& j) {
  if constexpr (detail::is_number_list<T>) {
    return detail::number_list_from_json<T>(j);
  } else {
    auto v = value_from_json(j);
    if (!v) return Err(v.error());
    return from_value<T>(*v, Flavour::json);
  }
}

/// Reader of JSON text (files, server answers): repeated keys are refused, and the error
/// ends with the position where the fault was found.
template <typename T>
Result<T, std::string> from_json_text(std::string_view text) {
  auto v = parse_json_text(text);
  if (!v) return Err(json_error_text(v.error().message, v.error().position));
  ReadContext cx(Flavour::json);
  T out{};
  if (!read_value(*v, out, cx)) return Err(json_error_text(cx.message(), cx.end()));
  return out;
}

/// Compact JSON text of a record: no blanks between tokens, non-ASCII written as it is.
template <typename T>
std::string to_json_text(const T& v) {
  return to_json(v).dump();
}

}  // namespace kestrin::record
