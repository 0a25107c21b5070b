/*
 * Turns keypad reply payloads into model records and holds the settings that the general exchange
 * code uses for this family. Status flags sit at fixed places, while key readings are taken word
 * by word through a WordReader whose position moves on with each successful read. Its calls must
 * therefore follow the order of the values in the payload.
 */
#include "keypad/exchange.hpp"

#include "keypad/packet_id.hpp"

namespace keypad::exchange {

const ::kestrin::exchange::Family kKeypadFamily{
    .id_name = packet_id::name_of,
    .log_output_reports = true,
    .log_every_input_report = false,
    .diagnostic_id_name = false,
};

// ---- decoding -------------------------------------------------------------------

Result<::kestrin::models::DeviceStatus, Error> decode_status(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return ::kestrin::Err(Error::read_failed(std::string(::kestrin::error::kUnexpectedEof)));
  ::kestrin::models::DeviceStatus s;
  s.key = payload[0] != 0;
  s.light = payload[1] != 0;
  s.hall = payload[2] != 0;
  s.enabled = payload[3] != 0;
  return s;
}

Result<std::uint16_t, Error> WordReader::word() {
  // A single leftover byte counts as the end. The position moves only after this check, so the
  // unsigned subtraction does not wrap.
  if (payload_.size() - pos_ < 2) {
    return ::kestrin::Err(Error::read_failed(std::string(::kestrin::error::kUnexpectedEof)));
  }
  // High byte first: 0x01 0x2C gives 300.
  const auto w = static_cast<std::uint16_t>((payload_[pos_] << 8) | payload_[pos_ + 1]);
  pos_ += 2;
  return w;
}

Result<::kestrin::models::KeyState, Error> WordReader::state() {
  auto w = word();
  if (!w) return ::kestrin::Err(std::move(w).error());
  // The range check must precede the cast; the word is already consumed when it fails.
  if (*w > 2) return ::kestrin::Err(Error::invalid_packet());
  return static_cast<::kestrin::models::KeyState>(*w);
}

Result<::kestrin::models::KeyRTStatus, Error> WordReader::key() {
  ::kestrin::models::KeyRTStatus k;
  auto adc = word();
  if (!adc) return ::kestrin::Err(std::move(adc).error());
  auto linear = word();
  if (!linear) return ::kestrin::Err(std::move(linear).error());
  auto percent = word();
  if (!percent) return ::kestrin::Err(std::move(percent).error());
  auto st = state();
  if (!st) return ::kestrin::Err(std::move(st).error());
  k.adc_value = *adc;
  k.linear_value = *linear;
  k.press_percentage = static_cast<float>(*percent);
  k.key_state = *st;
  return k;
}

}  // namespace keypad::exchange
