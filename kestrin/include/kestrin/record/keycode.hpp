#pragma once
// Key codes in the record binding: written as their number, read as a u8 and then refused
// unless the byte is one of the 193 codes ("invalid value: 165, expected one of: 0, 1, ...,
// 164, 224, ..., 251"); their debug text is the member name.

#include <array>

#include "kestrin/keycode.hpp"
#include "kestrin/record/record.hpp"

template <>
struct kestrin::record::DescribeEnum<kestrin::keycode::KeyCode> {
  static constexpr std::string_view name = "KeyCode";
  static constexpr auto values = [] {
    std::array<EnumValue<kestrin::keycode::KeyCode>, kestrin::keycode::kKeyCodeCount> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = {kestrin::keycode::detail::kKeyCodeNames[i].code, kestrin::keycode::detail::kKeyCodeNames[i].name};
    return a;
  }();
};
