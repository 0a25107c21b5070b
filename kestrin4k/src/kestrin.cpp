// The requests of the 4-key keypad. Each check of a reply id sits on its own line, so that
// the diagnostic lines of an unexpected reply name the request that got it.
#include "kestrin4k/kestrin.hpp"

#include "kestrin/log.hpp"

namespace kestrin4k::kestrin::detail {

namespace {

using exchange::Framing;
using packet_id::PacketID;

Packet request(PacketID id, std::vector<std::uint8_t> payload = {}) {
  return Packet{packet_id::to_u8(id), std::move(payload)};
}

// Drops the payload of an accepted reply and keeps just success or the error, for requests that
// return no data.
Result<void, Error> done(Result<Packet, Error> reply) {
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return ::kestrin::Ok{};
}

}  // namespace

// Two stages can fail: the exchange itself, including a reply other than Ok, and then the UTF-8
// check of the payload.
Result<std::string, Error> get_device_name(Exchange& ex, Dev& dev) {
  auto reply = ex.request_ok(dev, request(PacketID::GetDeviceName), Framing::Plain);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return exchange::decode_text(reply->data);
}

Result<std::string, Error> get_firmware_version(Exchange& ex, Dev& dev) {
  auto reply = ex.request_ok(dev, request(PacketID::GetFirmwareVersion), Framing::Plain);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return exchange::decode_text(reply->data);
}

Result<::kestrin::models::DeviceStatus, Error> get_status(Exchange& ex, Dev& dev) {
  auto reply = ex.request_ok(dev, request(PacketID::GetStatus), Framing::Plain);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return exchange::decode_status(reply->data);
}

// Needs at least 32 bytes, eight for each of the four keys, and doesn't look at any beyond them.
// The reader keeps its position between keys, so the loop order is the key order.
Result<DebugValue, Error> get_debug_value(Exchange& ex, Dev& dev) {
  auto reply = ex.request_ok(dev, request(PacketID::Debug), Framing::Plain);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  exchange::WordReader words(reply->data);
  DebugValue keys{};
  for (auto& k : keys) {
    auto read = words.key();
    // One short or invalid key discards the readings already decoded; the caller never gets a
    // partly filled array.
    if (!read) return ::kestrin::Err(std::move(read).error());
    k = *read;
  }
  return keys;
}

// Uses request, not request_ok: the reply id isn't compared with Ok, and the payload is accepted
// if it decodes as a key record. Any other answer therefore shows up as a parse error, with no
// diagnostic on stderr.
Result<cbor::Keyboard, Error> load_key_config(Exchange& ex, Dev& dev) {
  auto reply = ex.request(dev, request(PacketID::GetKeyConfig));
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  auto record = cbor::Keyboard::from_cbor(reply->data);
  if (!record) return ::kestrin::Err(Error::config_cbor_parse_failed(std::move(record).error()));
  return std::move(record).value();
}

// Same path as load_key_config, with the reply id unchecked. The mode bytes are still raw here;
// their range is checked on conversion to the page-side record.
Result<cbor::Light, Error> load_light_config(Exchange& ex, Dev& dev) {
  auto reply = ex.request(dev, request(PacketID::GetLightConfig));
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  auto record = cbor::Light::from_cbor(reply->data);
  if (!record) return ::kestrin::Err(Error::config_cbor_parse_failed(std::move(record).error()));
  return std::move(record).value();
}

Result<void, Error> set_key_config(Exchange& ex, Dev& dev, const cbor::Keyboard& keyboard) {
  // Tested first because debug_text builds the text of the whole record, which would be wasted
  // work when the level is off.
  if (::kestrin::log::enabled(::kestrin::log::Level::Debug, kLogTarget)) {
    ::kestrin::log::debug(kLogTarget, "写入键盘配置：{}", keyboard.debug_text());
  }
  // The encoded record is the whole payload. The default one is 119 bytes, so it doesn't fit in a
  // single 64-byte report and is split by the packet builder.
  return done(ex.request_ok(dev, request(PacketID::SetKeyConfig, keyboard.to_cbor()), Framing::Plain));
}

Result<void, Error> set_light_config(Exchange& ex, Dev& dev, const cbor::Light& light) {
  if (::kestrin::log::enabled(::kestrin::log::Level::Debug, kLogTarget)) {
    ::kestrin::log::debug(kLogTarget, "写入灯光配置：{}", light.debug_text());
  }
  return done(ex.request_ok(dev, request(PacketID::SetLightConfig, light.to_cbor()), Framing::Plain));
}

// Sends the id alone, with no record, so there is nothing here for the device to save except what
// it already holds. A record meant to be saved has to go out through set_key_config first.
Result<void, Error> save_key_config(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::SaveKeyConfig), Framing::Plain));
}

Result<void, Error> save_light_config(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::SaveLightConfig), Framing::Plain));
}

Result<void, Error> clear_key_config(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::ClearKeyConfig), Framing::Plain));
}

Result<void, Error> clear_light_config(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::ClearLightConfig), Framing::Plain));
}

Result<void, Error> clear_hall_config(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::ClearHallConfig), Framing::Plain));
}

Result<void, Error> calibration_key(Exchange& ex, Dev& dev) {
  // The text is the message the caller gets for any reply other than Ok. Read and write errors
  // still pass through unchanged.
  return done(ex.request_ok_or(dev, request(PacketID::CalibrationKey), "在校准轴体时出错"));
}

Result<void, Error> erase_firmware(Exchange& ex, Dev& dev) {
  return done(ex.request_ok_or(dev, request(PacketID::EraseFirmware), "数据交互时出错"));
}

// Succeeds only if an Ok reply arrives within the reply limit; a device that goes away without
// answering gives a disconnect error.
Result<void, Error> reset_device(Exchange& ex, Dev& dev) {
  return done(ex.request_ok(dev, request(PacketID::Reset), Framing::Plain));
}

}  // namespace kestrin4k::kestrin::detail
