#pragma once
// The members of the keypad record bases (keypad/records.hpp): CBOR and debug forms from the
// field lists, and the conversions between the page-side and the device records. Included
// only by the family source that instantiates the bases of its records.

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kestrin/record/cbor.hpp"
#include "kestrin/record/debug_text.hpp"
#include "keypad/key_bytes.hpp"
#include "keypad/records.hpp"

namespace keypad {

namespace forms {

template <typename T>
inline constexpr bool kNoRule = false;

/// Copies one record into the other field by field (see keypad_records.hpp for the rules),
/// keeping the first refusal.
template <std::uint32_t ColorTop>
struct Copy {
  std::optional<kestrin::error::Error> refused;

  template <typename To, typename From>
  void record(To& to, const From& from) {
    using kestrin::record::Describe;
    constexpr std::size_t n = kestrin::record::field_count<To>();
    static_assert(n == kestrin::record::field_count<From>(), "the two forms list as many fields");
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (field(std::get<I>(Describe<To>::fields), to, std::get<I>(Describe<From>::fields), from), ...);
    }
    (std::make_index_sequence<n>{});
  }

  template <typename ToField, typename To, typename FromField, typename From>
  void field(const ToField& to_field, To& to, const FromField& from_field, const From& from) {
    if (!refused) value(to.*to_field.member, from.*from_field.member, to_field.name);
  }

  template <typename To, typename From>
  void value(To& to, const From& from, std::string_view name) {
    namespace rec = kestrin::record;
    if constexpr (std::is_same_v<To, From>) {
      to = from;
    } else if constexpr (std::is_same_v<To, key_bytes::Bytes> && std::is_same_v<From, key_bytes::Codes>) {
      to = key_bytes::normalised(from);
    } else if constexpr (std::is_same_v<To, key_bytes::Codes> && std::is_same_v<From, key_bytes::Bytes>) {
      to = key_bytes::codes(from);
    } else if constexpr (std::is_same_v<To, std::uint32_t> && std::is_same_v<From, Rgb>) {
      to = color_word(from, ColorTop);
    } else if constexpr (std::is_same_v<To, Rgb> && std::is_same_v<From, std::uint32_t>) {
      to = color_of(from);
    } else if constexpr (rec::DescribedEnum<From> && std::is_integral_v<To>) {
      to = static_cast<To>(from);
    } else if constexpr (rec::DescribedEnum<To> && std::is_integral_v<From>) {
      if (!rec::is_listed(static_cast<To>(from))) {
        refused = kestrin::error::Error::config_data_check_failed(std::string(name), from);
        return;
      }
      to = static_cast<To>(from);
    } else if constexpr (rec::is_std_array<To>::value && rec::is_std_array<From>::value) {
      static_assert(std::tuple_size_v<To> == std::tuple_size_v<From>, "arrays of one length");
      for (std::size_t i = 0; i < to.size() && !refused; ++i) value(to[i], from[i], name);
    } else if constexpr (rec::Record<To> && rec::Record<From>) {
      record(to, from);
    } else {
      static_assert(kNoRule<To>, "no conversion between these field types");
    }
  }
};

}  // namespace forms

template <typename R, typename Page, std::uint32_t ColorTop>
R DeviceRecord<R, Page, ColorTop>::from(const Page& page) {
  R device;
  forms::Copy<ColorTop>{}.record(device, page);
  return device;
}

template <typename R, typename Page, std::uint32_t ColorTop>
std::vector<std::uint8_t> DeviceRecord<R, Page, ColorTop>::to_cbor() const {
  return kestrin::record::to_cbor(static_cast<const R&>(*this));
}

template <typename R, typename Page, std::uint32_t ColorTop>
kestrin::Result<R, std::string> DeviceRecord<R, Page, ColorTop>::from_cbor(std::span<const std::uint8_t> bytes) {
  return kestrin::record::from_cbor<R>(bytes);
}

template <typename R, typename Page, std::uint32_t ColorTop>
std::string DeviceRecord<R, Page, ColorTop>::debug_text() const {
  return kestrin::record::debug_text(static_cast<const R&>(*this));
}

template <typename P, typename Device>
kestrin::Result<P, kestrin::error::Error> PageRecord<P, Device>::try_from(const Device& device) {
  P page;
  // The direction to the page writes no colour word, so the top byte plays no part.
  forms::Copy<0> copy;
  copy.record(page, device);
  if (copy.refused) return kestrin::Err(std::move(*copy.refused));
  return page;
}

// The built-in defaults always convert; a failure here is a bug of the program.
template <typename P, typename Device>
P PageRecord<P, Device>::defaults() {
  return try_from(Device::defaults()).value();
}

}  // namespace keypad
