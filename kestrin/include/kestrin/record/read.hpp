#pragma once
// The record reader over document values (JSON values, JSON text, TOML text).
//
// Rules, for every record at every level:
// - An object (a TOML table) is read entry by entry in document order. Keys are matched to the
//   field names exactly; other keys are skipped without looking at their values. The first
//   value that fails ends the reading; a field given twice fails with "duplicate field `x`".
//   After the last entry the first missing field in declaration order fails with
//   "missing field `x`" (an optional field may be absent).
// - An array is the field values in declaration order. Fewer fail with
//   "invalid length n, expected struct Key with 5 elements" after the elements present have
//   been read; more fail in JSON with "invalid length n, expected fewer elements in array" and
//   are ignored in TOML.
// - Anything else fails with "invalid type: {found}, expected struct Key".
// Fixed arrays follow the same length rules with "an array of length N"; integers must fit
// their width ("invalid value: integer `70000`, expected u16"); a float never reads as an
// integer, an integer never as a boolean.

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "kestrin/record/document.hpp"
#include "kestrin/record/record.hpp"

namespace kestrin::record {

/// State of one reading: the flavour and the first failure.
class ReadContext {
public:
  explicit ReadContext(Flavour flavour) : flavour_(flavour) {}

  Flavour flavour() const { return flavour_; }

  /// Records the failure at `at` (kept only if it is the first) and returns false.
  bool fail(const Value& at, std::string message) {
    if (!failed_) {
      failed_ = true;
      message_ = std::move(message);
      begin_ = at.begin;
      end_ = at.end;
    }
    return false;
  }

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  Position begin() const { return begin_; }
  Position end() const { return end_; }

private:
  Flavour flavour_;
  bool failed_ = false;
  std::string message_;
  Position begin_;
  Position end_;
};

namespace detail {

inline std::string integer_text(const Value& v) {
  return v.negative ? fmt::format("-{}", v.magnitude) : fmt::format("{}", v.magnitude);
}

inline bool invalid_type(const Value& v, std::string_view expected, ReadContext& cx) {
  return cx.fail(v, fmt::format("invalid type: {}, expected {}", v.found(), expected));
}

inline std::string length_text(std::size_t n, std::string_view what) {
  return fmt::format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

/// An integer of type T from an integer value, range-checked.
template <typename T>
bool read_integer(const Value& v, T& out, ReadContext& cx) {
  if (v.kind != Value::Kind::integer) return invalid_type(v, int_name<T>(), cx);
  if constexpr (std::is_unsigned_v<T>) {
    if (v.negative || v.magnitude > std::numeric_limits<T>::max())
      return cx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", integer_text(v), int_name<T>()));
    out = static_cast<T>(v.magnitude);
  } else {
    using U = std::make_unsigned_t<T>;
    const auto limit = v.negative ? static_cast<std::uint64_t>(static_cast<U>(std::numeric_limits<T>::max())) + 1
                                  : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (v.magnitude > limit)
      return cx.fail(v, fmt::format("invalid value: integer `{}`, expected {}", integer_text(v), int_name<T>()));
    out = v.negative ? static_cast<T>(-static_cast<std::int64_t>(v.magnitude - 1) - 1) : static_cast<T>(v.magnitude);
  }
  return true;
}

template <typename E>
std::string enum_list() {
  std::string s;
  for (const auto& v : DescribeEnum<E>::values) {
    if (!s.empty()) s += ", ";
    s += fmt::format("{}", static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(v.value)));
  }
  return s;
}

}  // namespace detail

template <typename T>
bool read_value(const Value& v, T& out, ReadContext& cx, std::string_view array_text = {});

template <Record T>
bool read_record(const Value& v, T& out, ReadContext& cx) {
  constexpr std::size_t n = field_count<T>();
  const auto name = Describe<T>::name;
  const bool as_map =
      v.kind == Value::Kind::object || (v.kind == Value::Kind::datetime && cx.flavour() == Flavour::toml);
  if (as_map) {
    std::bitset<n == 0 ? 1 : n> seen;
    for (const Member& entry : v.entries) {
      const std::string& key = entry.key;
      const Value& val = entry.value;
      bool ok = true;
      std::size_t i = 0;
      for_each_field<T>([&](const auto& f) {
        if (f.name != key) {
          ++i;
          return true;
        }
        if (seen[i])
          ok = cx.fail(val, fmt::format("duplicate field `{}`", f.name));
        else {
          seen[i] = true;
          ok = read_value(val, out.*(f.member), cx, f.array_expectation);
        }
        return false;
      });
      if (!ok) return false;
    }
    std::size_t i = 0;
    return for_each_field<T>([&](const auto& f) {
      using M = typename std::decay_t<decltype(f)>::Member;
      if (!seen[i++]) {
        if constexpr (is_optional<M>::value)
          out.*(f.member) = std::nullopt;
        else
          return cx.fail(v, fmt::format("missing field `{}`", f.name));
      }
      return true;
    });
  }
  if (v.kind == Value::Kind::array) {
    const std::size_t have = v.items.size();
    std::size_t i = 0;
    const bool ok = for_each_field<T>([&](const auto& f) {
      if (i >= have)
        return cx.fail(v, fmt::format("invalid length {}, expected {}", have,
                                      detail::length_text(field_count<T>(), fmt::format("struct {}", name))));
      return read_value(v.items[i++], out.*(f.member), cx, f.array_expectation);
    });
    if (!ok) return false;
    if (have > n && cx.flavour() == Flavour::json)
      return cx.fail(v, fmt::format("invalid length {}, expected fewer elements in array", have));
    return true;
  }
  return detail::invalid_type(v, fmt::format("struct {}", name), cx);
}

template <typename T, std::size_t N>
bool read_fixed_array(const Value& v, std::array<T, N>& out, ReadContext& cx, std::string_view array_text) {
  const std::string expected = array_text.empty() ? fmt::format("an array of length {}", N) : std::string(array_text);
  if (v.kind != Value::Kind::array) return detail::invalid_type(v, expected, cx);
  const std::size_t have = v.items.size();
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= have) return cx.fail(v, fmt::format("invalid length {}, expected {}", have, expected));
    if (!read_value(v.items[i], out[i], cx)) return false;
  }
  if (have > N && cx.flavour() == Flavour::json)
    return cx.fail(v, fmt::format("invalid length {}, expected fewer elements in array", have));
  return true;
}

template <typename T>
bool read_value(const Value& v, T& out, ReadContext& cx, std::string_view array_text) {
  if constexpr (Custom<T>) {
    return Codec<T>::read(v, out, cx);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != Value::Kind::boolean) return detail::invalid_type(v, "a boolean", cx);
    out = v.boolean;
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer(v, out, cx);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.kind == Value::Kind::floating)
      out = static_cast<T>(v.floating);
    else if (v.kind == Value::Kind::integer)
      out = static_cast<T>(v.negative ? -static_cast<double>(v.magnitude) : static_cast<double>(v.magnitude));
    else
      return detail::invalid_type(v, detail::int_name<T>(), cx);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != Value::Kind::string) return detail::invalid_type(v, "a string", cx);
    out = v.text;
    return true;
  } else if constexpr (DescribedEnum<T>) {
    using U = std::underlying_type_t<T>;
    U raw{};
    if (!detail::read_integer(v, raw, cx)) return false;
    const auto e = static_cast<T>(raw);
    if (!is_listed(e))
      return cx.fail(
          v, fmt::format("invalid value: {}, expected one of: {}", detail::integer_text(v), detail::enum_list<T>()));
    out = e;
    return true;
  } else if constexpr (Record<T>) {
    return read_record(v, out, cx);
  } else if constexpr (is_std_array<T>::value) {
    return read_fixed_array(v, out, cx, array_text);
  } else if constexpr (is_vector<T>::value) {
    if (v.kind != Value::Kind::array) return detail::invalid_type(v, "a sequence", cx);
    T result;
    result.resize(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i)
      if (!read_value(v.items[i], result[i], cx)) return false;
    out = std::move(result);
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.kind == Value::Kind::null) {
      out = std::nullopt;
      return true;
    }
    typename T::value_type inner{};
    if (!read_value(v, inner, cx, array_text)) return false;
    out = std::move(inner);
    return true;
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

}  // namespace kestrin::record
