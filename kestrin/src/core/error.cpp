/*
 * Builds errors that carry a kind plus the details that kind needs, and renders them as text. The
 * factories here set the kind first and then fill only the payload members it uses: text_, value_
 * or packet_. name() gives the bare kind, while to_string() and debug() read those members back,
 * so a factory and the matching cases must change together.
 */
#include "kestrin/error.hpp"

#include <fmt/format.h>

namespace kestrin::error {

Error Error::config_cbor_parse_failed(std::string decoder_error) {
  Error e(ErrorKind::ConfigCborParseFailed);
  e.text_ = std::move(decoder_error);
  return e;
}

Error Error::config_data_check_failed(std::string key, std::int64_t value) {
  Error e(ErrorKind::ConfigDataCheckFailed);
  e.text_ = std::move(key);
  e.value_ = value;
  return e;
}

Error Error::read_failed(std::string io_error) {
  Error e(ErrorKind::ReadFailed);
  e.text_ = std::move(io_error);
  return e;
}

Error Error::unexcepted_response(packet::Packet reply) {
  Error e(ErrorKind::UnexceptedResponse);
  e.packet_ = std::move(reply);
  return e;
}

Error Error::utf8_error(std::string conversion_error) {
  Error e(ErrorKind::Utf8Error);
  e.text_ = std::move(conversion_error);
  return e;
}

Error Error::other(std::string text) {
  Error e(ErrorKind::Other);
  e.text_ = std::move(text);
  return e;
}

std::string_view Error::name() const noexcept {
  switch (kind_) {
    case ErrorKind::InvalidPacket: return "InvalidPacket";
    case ErrorKind::EmptyConfig: return "EmptyConfig";
    case ErrorKind::Disconnect: return "Disconnect";
    case ErrorKind::ConfigCborParseFailed: return "ConfigCborParseFailed";
    case ErrorKind::ConfigDataCheckFailed: return "ConfigDataCheckFailed";
    case ErrorKind::ReadFailed: return "ReadFailed";
    case ErrorKind::UnexceptedResponse: return "UnexceptedResponse";
    case ErrorKind::Utf8Error: return "Utf8Error";
    case ErrorKind::Other: return "Other";
  }
  // The switch has no default, so a compiler can warn when a new kind is left out; this line
  // covers a kind_ value outside the enumerators.
  return "InvalidPacket";
}

// Leaves out the decoder and I/O texts, which debug() does show. Key "dpi" with value 300 gives
// "config_data_check_failed, key: dpi, data: 300".
std::string Error::to_string() const {
  switch (kind_) {
    case ErrorKind::InvalidPacket: return "invalid_packet";
    case ErrorKind::EmptyConfig: return "empty_config";
    case ErrorKind::Disconnect: return "device_disconnected";
    case ErrorKind::ConfigCborParseFailed: return "config_cbor_parse_failed";
    case ErrorKind::ConfigDataCheckFailed:
      return fmt::format("config_data_check_failed, key: {}, data: {}", text_, value_);
    case ErrorKind::ReadFailed: return "read_packet_failed";
    case ErrorKind::UnexceptedResponse: return fmt::format("unexcepted_response, packet_id: {}", packet_.id);
    case ErrorKind::Utf8Error:
    case ErrorKind::Other: return text_;
  }
  return "invalid_packet";
}

// Puts the payload in parentheses after the name; {:?} quotes and escapes the text, so key "dpi"
// with value 300 gives ConfigDataCheckFailed("dpi", 300).
std::string Error::debug() const {
  switch (kind_) {
    case ErrorKind::InvalidPacket:
    case ErrorKind::EmptyConfig:
    case ErrorKind::Disconnect: return std::string(name());
    case ErrorKind::ConfigDataCheckFailed: return fmt::format("{}({:?}, {})", name(), text_, value_);
    case ErrorKind::UnexceptedResponse: return fmt::format("{}({})", name(), packet_.debug());
    case ErrorKind::ConfigCborParseFailed:
    case ErrorKind::ReadFailed:
    case ErrorKind::Utf8Error:
    case ErrorKind::Other: return fmt::format("{}({:?})", name(), text_);
  }
  return std::string(name());
}

}  // namespace kestrin::error
