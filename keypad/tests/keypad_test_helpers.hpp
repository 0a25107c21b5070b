#pragma once
// Helpers of the keypad families' tests.
//
//   const Bytes key = keypad_test::hex("A5 62 6B 73 84");      // spaced hex text to bytes
//   keypad_test::patched(text, "62 70 70 08", "62 70 70 0A");  // one edit of a hex text
//   keypad_test::words({10, 20});                              // 00 0A 00 14, big-endian
//   Driver k{bed.open(), keypad_test::kFast};                  // no report pause

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/record/json.hpp"
#include "kestrin/record/refusal.hpp"
#include "kestrin/result.hpp"
#include "keypad/exchange.hpp"

namespace keypad_test {

using Bytes = std::vector<std::uint8_t>;

/// The exchange timing with the report pause switched off and the usual reply and ping limits.
inline constexpr keypad::exchange::Timing kFast{std::chrono::milliseconds(0), keypad::exchange::kReplyLimit,
                                                keypad::exchange::kPingLimit};

/// The bytes of a hex text such as "A5 62 6B"; reading stops at the first pair that is not hex.
inline Bytes hex(const std::string& text) {
  Bytes out;
  unsigned byte = 0;
  int consumed = 0;
  for (const char* p = text.c_str(); std::sscanf(p, " %2x%n", &byte, &consumed) == 1; p += consumed)
    out.push_back(static_cast<std::uint8_t>(byte));
  return out;
}

/// `text` with the first occurrence of `from` replaced by `to` (hex texts); a missing `from`
/// fails the test and leaves `text` as it was.
inline std::string patched(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// The 16-bit words `ws`, each high byte first.
inline Bytes words(std::initializer_list<std::uint16_t> ws) {
  Bytes out;
  for (auto w : ws) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  }
  return out;
}

/// args[key] read as the record T by the record binding, or the refusal text the command
/// table answers for it: "invalid args `{key}` for command `{command}`: {complaint}", where a
/// missing key's complaint is "command {command} missing required key {key}".
template <typename T>
kestrin::Result<T, std::string> config_arg(std::string_view command, std::string_view key,
                                           const nlohmann::ordered_json& args) {
  const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
  if (it == args.end()) {
    return kestrin::Err(
        kestrin::record::invalid_args_text(key, command, kestrin::record::missing_key_text(command, key)));
  }
  auto record = kestrin::record::from_json<T>(*it);
  if (!record) return kestrin::Err(kestrin::record::invalid_args_text(key, command, record.error()));
  return record;
}

}  // namespace keypad_test
