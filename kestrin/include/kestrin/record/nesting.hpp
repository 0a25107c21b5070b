#pragma once
// How deep the written or read forms of a bound type nest: the number of tables, objects and
// arrays from the value itself down to its deepest scalar.
//
//   struct Rgb { std::uint8_t red, green, blue; };        // nesting<Rgb>() == 1
//   struct Light { std::array<Rgb, 4> led_colors; };      // nesting<Light>() == 3
//
// Scalars (bool, numbers, strings, enumerations) are 0; a record, a fixed array and a vector
// add one to their deepest field or element; an optional is its value. A record read
// positionally (an array of its values) nests exactly as deep as its table form. A type with
// a Codec of its own declares `static constexpr std::size_t nesting` for the deepest form
// its reader takes.
//
// The TOML reader takes texts up to kMaxTextNesting levels deep, whatever the type (extra
// entries may nest deeper than any field); it checks at compile time that every form of the
// type it reads fits within that bound.

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>

#include "kestrin/record/record.hpp"

namespace kestrin::record {

template <typename T>
constexpr std::size_t nesting() {
  if constexpr (Custom<T>) {
    static_assert(
        requires { Codec<T>::nesting; }, "a Codec read from text declares its nesting");
    return Codec<T>::nesting;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>) {
    return 0;
  } else if constexpr (Record<T>) {
    std::size_t deepest = 0;
    for_each_field<T>([&](const auto& f) {
      using M = typename std::decay_t<decltype(f)>::Member;
      deepest = std::max(deepest, nesting<M>());
      return true;
    });
    return 1 + deepest;
  } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
    return 1 + nesting<typename T::value_type>();
  } else if constexpr (is_optional<T>::value) {
    return nesting<typename T::value_type>();
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

}  // namespace kestrin::record
