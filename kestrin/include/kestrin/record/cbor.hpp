#pragma once
// CBOR forms of described records, over libcbor.
//
//   std::vector<std::uint8_t> bytes = kestrin::record::to_cbor(keyboard);
//   auto back = kestrin::record::from_cbor<Keyboard>(bytes);
//   if (!back) return Err(kestrin::error::Error::config_cbor_parse_failed(back.error()));
//
// Writing: a record is a definite-length map whose keys are the fields' CBOR keys (.cbor(...))
// as text strings, in declaration order; unsigned integers take their shortest form whatever
// the field's width; booleans are the simple values false/true; arrays have definite length;
// an absent optional is null.
//
// Reading starts at byte 0 and ends with the record's item; bytes after it are not looked at.
// Tags in front of an item are skipped (where an integer is expected, tag 2 with a byte
// string is a positive big number; where a key or a byte string is expected, it is that string).
// A record is a map of definite or indefinite length; keys are text or byte strings of at
// most 4096 bytes, matched byte for byte; unknown keys are skipped with their whole value;
// a repeated or missing key fails. Integers in any width that fits the field; negative
// numbers, wider values and other kinds fail. A fixed array of N takes an array (definite or
// indefinite) of at least N elements, reads N and skips the rest; an array of integers also
// takes a byte string of at least N bytes. Truncated data, malformed items and nesting beyond
// 256 levels fail.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"

namespace kestrin::record {

/// Appends CBOR items to a byte buffer through libcbor's encoders.
class CborWriter {
public:
  void uint(std::uint64_t v);
  void negint(std::uint64_t v);  // the value -1 - v
  void integer(std::int64_t v);
  void boolean(bool v);
  void null();
  void floating(double v);
  void map_start(std::size_t n);
  void array_start(std::size_t n);
  void text(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);

  std::vector<std::uint8_t>& data() { return out_; }

private:
  std::vector<std::uint8_t> out_;
};

/// One item head as libcbor's streaming decoder reports it.
struct CborItem {
  enum class Type : std::uint8_t {
    uint,         // value
    negint,       // -1 - value
    bignum,       // tag 2 with a definite byte string: data
    negbignum,    // tag 3 with a definite byte string
    bytes,        // definite byte string: data
    text,         // definite text string: data
    bytes_indef,  // chunks follow, then a break
    text_indef,
    array,  // value = element count
    array_indef,
    map,  // value = pair count
    map_indef,
    boolean,  // flag
    null,
    undefined,
    floating,  // number
    brk,       // the break that ends an indefinite item
  };
  Type type = Type::null;
  std::uint64_t value = 0;
  bool flag = false;
  double number = 0;
  std::span<const std::uint8_t> data;

  /// How a complaint names the item: integer `5`, boolean `true`, map, sequence, ...
  std::string found() const;
};

/// Pulls item heads from a byte buffer; the first failure sticks.
class CborReader {
public:
  static constexpr std::size_t kMaxKeyLength = 4096;
  static constexpr std::size_t kMaxDepth = 256;

  explicit CborReader(std::span<const std::uint8_t> data) : data_(data) {}

  /// The next item head, tags skipped (tag 2/3 + byte string give a big number).
  bool next(CborItem& item);
  /// Skips the rest of the item whose head `item` was just read (containers, chunked strings).
  bool skip(const CborItem& item);
  /// Reads the next head of an indefinite container: true with `is_break` set at its end.
  bool next_or_break(CborItem& item, bool& is_break);

  bool fail(std::string message);
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t offset() const { return pos_; }

  /// Depth of record nesting being read (each map and array level); refuses beyond kMaxDepth.
  bool enter();
  void leave() { --depth_; }

private:
  bool decode_head(CborItem& item, bool& is_tag);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

namespace detail {

/// Magnitude of an integer item (uint, negint, big numbers of up to 16 significant bytes);
/// false when it does not fit 64 bits.
bool cbor_magnitude(const CborItem& item, std::uint64_t& magnitude, bool& negative, bool& too_wide);
bool cbor_invalid_type(const CborItem& item, std::string_view expected, CborReader& r);
/// Whether the key bytes are acceptable (length, UTF-8 for text keys); fails `r` if not.
bool cbor_check_key(const CborItem& item, CborReader& r);
/// Whether a text string is valid UTF-8; fails `r` if not.
bool cbor_check_utf8(const CborItem& item, CborReader& r);
/// The value -1 - magnitude in decimal.
std::string cbor_negative_text(std::uint64_t magnitude);

/// The item as a plain byte string where one is expected (a key, an array of integers): tags
/// are skipped in front of every item, so tag 2 or 3 with a byte string is still that byte
/// string there; only an integer field reads it as a big number.
inline CborItem untagged_bytes(CborItem item) {
  if (item.type == CborItem::Type::bignum || item.type == CborItem::Type::negbignum) item.type = CborItem::Type::bytes;
  return item;
}

template <typename T>
bool cbor_read_integer(const CborItem& item, T& out, CborReader& r) {
  std::uint64_t mag = 0;
  bool neg = false;
  bool wide = false;
  if (!cbor_magnitude(item, mag, neg, wide)) return cbor_invalid_type(item, int_name<T>(), r);
  const auto shown = [&] {
    if (wide) return std::string(neg ? "a negative big number" : "a big number");
    return neg ? fmt::format("integer `{}`", cbor_negative_text(mag)) : fmt::format("integer `{}`", mag);
  };
  if constexpr (std::is_unsigned_v<T>) {
    if (neg || wide || mag > std::numeric_limits<T>::max())
      return r.fail(fmt::format("invalid value: {}, expected {}", shown(), int_name<T>()));
    out = static_cast<T>(mag);
  } else {
    // negint holds -1 - mag
    if (wide || (!neg && mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) ||
        (neg && mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return r.fail(fmt::format("invalid value: {}, expected {}", shown(), int_name<T>()));
    out = neg ? static_cast<T>(-1 - static_cast<std::int64_t>(mag)) : static_cast<T>(mag);
  }
  return true;
}

}  // namespace detail

template <typename T>
void write_cbor(const T& v, CborWriter& w) {
  if constexpr (Custom<T>) {
    Codec<T>::to_cbor(v, w);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.uint(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.floating(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.text(v);
  } else if constexpr (std::is_enum_v<T>) {
    write_cbor(static_cast<std::underlying_type_t<T>>(v), w);
  } else if constexpr (Record<T>) {
    w.map_start(field_count<T>());
    for_each_field<T>([&](const auto& f) {
      w.text(f.cbor_name());
      write_cbor(v.*(f.member), w);
      return true;
    });
  } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
    w.array_start(v.size());
    for (const auto& e : v) write_cbor(e, w);
  } else if constexpr (is_optional<T>::value) {
    if (v)
      write_cbor(*v, w);
    else
      w.null();
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

template <typename T>
bool read_cbor_item(const CborItem& head, T& out, CborReader& r);

/// Reads the next item as a T.
template <typename T>
bool read_cbor(T& out, CborReader& r) {
  CborItem head;
  if (!r.next(head)) return false;
  return read_cbor_item(head, out, r);
}

template <Record T>
bool read_cbor_record(const CborItem& head, T& out, CborReader& r) {
  using Type = CborItem::Type;
  if (head.type != Type::map && head.type != Type::map_indef)
    return detail::cbor_invalid_type(head, fmt::format("struct {}", Describe<T>::name), r);
  if (!r.enter()) return false;
  constexpr std::size_t n = field_count<T>();
  std::bitset<n == 0 ? 1 : n> seen;
  const bool indefinite = head.type == Type::map_indef;
  for (std::uint64_t i = 0; indefinite || i < head.value; ++i) {
    CborItem key;
    if (indefinite) {
      bool end = false;
      if (!r.next_or_break(key, end)) return false;
      if (end) break;
    } else if (!r.next(key)) {
      return false;
    }
    key = detail::untagged_bytes(key);
    if (key.type != Type::text && key.type != Type::bytes)
      return detail::cbor_invalid_type(key, "a text or byte string key", r);
    if (!detail::cbor_check_key(key, r)) return false;
    const std::string_view k(reinterpret_cast<const char*>(key.data.data()), key.data.size());
    bool matched = false;
    bool ok = true;
    std::size_t idx = 0;
    for_each_field<T>([&](const auto& f) {
      if (f.cbor_name() != k) {
        ++idx;
        return true;
      }
      matched = true;
      if (seen[idx])
        ok = r.fail(fmt::format("duplicate field `{}`", f.cbor_name()));
      else {
        seen[idx] = true;
        ok = read_cbor(out.*(f.member), r);
      }
      return false;
    });
    if (!ok) return false;
    if (!matched) {
      CborItem skipped;
      if (!r.next(skipped) || !r.skip(skipped)) return false;
    }
  }
  std::size_t idx = 0;
  const bool complete = for_each_field<T>([&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    if (!seen[idx++]) {
      if constexpr (is_optional<M>::value)
        out.*(f.member) = std::nullopt;
      else
        return r.fail(fmt::format("missing field `{}`", f.cbor_name()));
    }
    return true;
  });
  r.leave();
  return complete;
}

template <typename Seq>
bool read_cbor_elements(const CborItem& tagged_head, Seq& out, std::size_t want, bool exact_count,
                        std::string_view expected, CborReader& r) {
  using Type = CborItem::Type;
  using E = typename Seq::value_type;
  const CborItem head = detail::untagged_bytes(tagged_head);
  if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
    if (head.type == Type::bytes) {
      const std::size_t have = head.data.size();
      if (exact_count && have < want) return r.fail(fmt::format("invalid length {}, expected {}", have, expected));
      if constexpr (is_vector<Seq>::value) {
        want = have;
        out.resize(have);
      }
      for (std::size_t i = 0; i < want; ++i) {
        CborItem b;
        b.type = Type::uint;
        b.value = head.data[i];
        if (!detail::cbor_read_integer(b, out[i], r)) return false;
      }
      return true;
    }
  }
  if (head.type != Type::array && head.type != Type::array_indef) return detail::cbor_invalid_type(head, expected, r);
  if (!r.enter()) return false;
  const bool indefinite = head.type == Type::array_indef;
  std::size_t count = 0;
  for (;; ++count) {
    if (!indefinite && count >= head.value) break;
    if (exact_count && count >= want) break;
    CborItem item;
    if (indefinite) {
      bool end = false;
      if (!r.next_or_break(item, end)) return false;
      if (end) {
        if (exact_count && count < want) return r.fail(fmt::format("invalid length {}, expected {}", count, expected));
        r.leave();
        if constexpr (is_vector<Seq>::value) out.resize(count);
        return true;
      }
    } else if (!r.next(item)) {
      return false;
    }
    if constexpr (is_vector<Seq>::value) out.emplace_back();
    if (!read_cbor_item(item, out[count], r)) return false;
  }
  if (exact_count && count < want) return r.fail(fmt::format("invalid length {}, expected {}", count, expected));
  // Elements beyond a fixed length are skipped whole.
  if (indefinite) {
    for (;;) {
      CborItem item;
      bool end = false;
      if (!r.next_or_break(item, end)) return false;
      if (end) break;
      if (!r.skip(item)) return false;
    }
  } else {
    for (std::uint64_t i = count; i < head.value; ++i) {
      CborItem item;
      if (!r.next(item) || !r.skip(item)) return false;
    }
  }
  r.leave();
  return true;
}

template <typename T>
bool read_cbor_item(const CborItem& head, T& out, CborReader& r) {
  using Type = CborItem::Type;
  if constexpr (Custom<T>) {
    return Codec<T>::from_cbor(head, out, r);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (head.type != Type::boolean) return detail::cbor_invalid_type(head, "a boolean", r);
    out = head.flag;
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return detail::cbor_read_integer(head, out, r);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (head.type == Type::floating) {
      out = static_cast<T>(head.number);
      return true;
    }
    std::int64_t i = 0;
    if (!detail::cbor_read_integer(head, i, r)) return false;
    out = static_cast<T>(i);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (head.type != Type::text) return detail::cbor_invalid_type(head, "a string", r);
    if (!detail::cbor_check_utf8(head, r)) return false;
    out.assign(reinterpret_cast<const char*>(head.data.data()), head.data.size());
    return true;
  } else if constexpr (DescribedEnum<T>) {
    std::underlying_type_t<T> raw{};
    if (!detail::cbor_read_integer(head, raw, r)) return false;
    if (!is_listed(static_cast<T>(raw)))
      return r.fail(fmt::format("invalid value: {}, expected a listed {}", +raw, DescribeEnum<T>::name));
    out = static_cast<T>(raw);
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> raw{};
    if (!detail::cbor_read_integer(head, raw, r)) return false;
    out = static_cast<T>(raw);
    return true;
  } else if constexpr (Record<T>) {
    return read_cbor_record(head, out, r);
  } else if constexpr (is_std_array<T>::value) {
    return read_cbor_elements(head, out, std::tuple_size_v<T>, true,
                              fmt::format("an array of length {}", std::tuple_size_v<T>), r);
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    return read_cbor_elements(head, out, 0, false, "a sequence", r);
  } else if constexpr (is_optional<T>::value) {
    if (head.type == Type::null || head.type == Type::undefined) {
      out = std::nullopt;
      return true;
    }
    typename T::value_type inner{};
    if (!read_cbor_item(head, inner, r)) return false;
    out = std::move(inner);
    return true;
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

/// The CBOR form of a record.
template <typename T>
std::vector<std::uint8_t> to_cbor(const T& v) {
  CborWriter w;
  write_cbor(v, w);
  return std::move(w.data());
}

/// Decodes a T from the start of `bytes`; the error is the decoder's text.
template <typename T>
Result<T, std::string> from_cbor(std::span<const std::uint8_t> bytes) {
  CborReader r(bytes);
  T out{};
  if (!read_cbor(out, r)) return Err(r.error());
  return out;
}

}  // namespace kestrin::record
