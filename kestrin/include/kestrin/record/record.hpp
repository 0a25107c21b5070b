#pragma once
// Records described once.
//
// A record lists its fields once, in declaration order; every format (JSON value, JSON text,
// TOML text, CBOR, debug text) is derived from that list by generic code, so no record has a
// reader or writer of its own. The description is a specialisation of
// `kestrin::record::Describe<T>` holding the record's name and a tuple of fields:
//
//   struct Rgb { std::uint8_t red, green, blue; };
//   struct KeyRTConfig { std::uint8_t PressPercentage; std::array<std::uint8_t, 6> KeyData; };
//
//   template <> struct kestrin::record::Describe<Rgb> {
//     static constexpr std::string_view name = "Rgb";   // "struct Rgb", "Rgb { red: 1, ... }"
//     static constexpr auto fields = std::make_tuple(
//         field("red", &Rgb::red), field("green", &Rgb::green), field("blue", &Rgb::blue));
//   };
//   template <> struct kestrin::record::Describe<KeyRTConfig> {
//     static constexpr std::string_view name = "KeyRTConfig";
//     static constexpr auto fields = std::make_tuple(
//         field("PressPercentage", &KeyRTConfig::PressPercentage).cbor("pp"),
//         field("KeyData", &KeyRTConfig::KeyData).cbor("kd"));
//   };
//
// Declare the specialisation at global scope (as above) or inside `namespace kestrin::record`,
// in the header that defines the record, so that every user sees it.
//
// Field options (each returns a modified copy, so they chain):
//   .cbor("pp")          the CBOR map key (default: the field name)
//   .debug("KeyConfigs") the name in the debug text (default: the field name); the JSON and
//                        TOML key is always the first argument of field()
//   .array_text("an array of size 64")
//                        the expectation text of a fixed array field, used in its wrong-type and
//                        too-short complaints (default "an array of length N")
//
// Enumerations that are written as their number and read with a membership check declare
// their values and names (the names serve the debug text):
//
//   enum class LightingMode : std::uint8_t { Off = 0, Calibration = 1, Error = 2, Solid = 3 };
//   template <> struct kestrin::record::DescribeEnum<LightingMode> {
//     static constexpr std::string_view name = "LightingMode";
//     static constexpr std::array<EnumValue<LightingMode>, 4> values{{
//         {LightingMode::Off, "Off"}, {LightingMode::Calibration, "Calibration"},
//         {LightingMode::Error, "Error"}, {LightingMode::Solid, "Solid"}}};
//   };
//
// A value of the enumeration is written as its number; reading takes the underlying integer
// by the integer rules ("invalid value: integer `256`, expected u8") and then refuses a number
// that is not listed: "invalid value: 12, expected one of: 0, 1, 2, 3".
//
// Supported member types: bool, the fixed-width integers, float, double, std::string,
// std::array<T, N> (fixed arrays), std::vector<T>, std::optional<T> (null or absent), described
// records and enumerations, and types with a `kestrin::record::Codec<T>` specialisation of
// their own (see codec.hpp; KeyValue is one).
//
// Entry points, in namespace kestrin::record:
//   json.hpp        to_json(v), from_json<T>(json), from_json_text<T>(text)
//   toml.hpp        to_toml_text(v), from_toml_text<T>(text)
//   cbor.hpp        to_cbor(v), from_cbor<T>(bytes)
//   debug_text.hpp  debug_text(v), debug_text_pretty(v)
// Readers return kestrin::Result<T, std::string> with the complaint text as the error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kestrin::record {

/// One field of a record: its names and the member it binds.
template <typename C, typename M>
struct Field {
  using Class = C;
  using Member = M;

  std::string_view name;
  M C::*member;
  std::string_view cbor_key;
  std::string_view debug_name;
  std::string_view array_expectation;

  constexpr Field cbor(std::string_view key) const {
    Field f = *this;
    f.cbor_key = key;
    return f;
  }
  constexpr Field debug(std::string_view n) const {
    Field f = *this;
    f.debug_name = n;
    return f;
  }
  constexpr Field array_text(std::string_view text) const {
    Field f = *this;
    f.array_expectation = text;
    return f;
  }
  constexpr std::string_view cbor_name() const { return cbor_key.empty() ? name : cbor_key; }
  constexpr std::string_view debug_text_name() const { return debug_name.empty() ? name : debug_name; }
};

template <typename C, typename M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
  return Field<C, M>{name, member, {}, {}, {}};
}

/// Specialise for each record: `name` and `fields` (a tuple of field()).
template <typename T>
struct Describe;

/// One listed value of an enumeration.
template <typename E>
struct EnumValue {
  E value;
  std::string_view name;
};

/// Specialise for each enumeration written as its number: `name` and `values`.
template <typename E>
struct DescribeEnum;

/// Specialise for a type with hand-made forms (see codec.hpp for the members it provides).
template <typename T>
struct Codec;

template <typename T>
concept Record = requires {
  { Describe<T>::name } -> std::convertible_to<std::string_view>;
  Describe<T>::fields;
};

template <typename T>
concept DescribedEnum = std::is_enum_v<T> && requires {
  { DescribeEnum<T>::name } -> std::convertible_to<std::string_view>;
  DescribeEnum<T>::values;
};

template <typename T>
concept Custom = requires {
  typename Codec<T>::is_codec;
};

template <typename T>
struct is_std_array : std::false_type {};
template <typename T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

/// Number of fields of a record.
template <Record T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Describe<T>::fields)>>;
}

/// Calls f(field) for each field of T in declaration order; stops when f returns false.
template <Record T, typename F>
constexpr bool for_each_field(F&& f) {
  return std::apply([&](const auto&... fs) { return (f(fs) && ...); }, Describe<T>::fields);
}

/// Whether the enumeration value is one of the listed ones.
template <DescribedEnum E>
constexpr bool is_listed(E e) {
  for (const auto& v : DescribeEnum<E>::values)
    if (v.value == e) return true;
  return false;
}

/// The listed name of an enumeration value (empty when not listed).
template <DescribedEnum E>
constexpr std::string_view enum_name(E e) {
  for (const auto& v : DescribeEnum<E>::values)
    if (v.value == e) return v.name;
  return {};
}

namespace detail {

/// The name of a number type in the readers' messages ("u8", "i64", "f32"...).
template <typename T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_floating_point_v<T>)
    return "f64";
  else
    return "i64";
}

}  // namespace detail

}  // namespace kestrin::record

// Key codes are used by most records; their binding comes with every record header.
#include "kestrin/record/keycode.hpp"
