// The requests of the 3-key keypad. Each check of a reply id sits on its own line, so that
// the diagnostic lines of an unexpected reply name the request that got it.
#include "kestrin3k/kestrin.hpp"

namespace kestrin3k::kestrin::detail {

namespace {

namespace driver = ::kestrin4k::driver;
using driver::command;
using driver::command_or;
using driver::upload;
using packet_id::PacketID;

// Uploads use the large frame and show the record at level info.
constexpr driver::Upload kUpload{exchange::Framing::Large, ::kestrin::log::Level::Info};

}  // namespace

Result<std::string, Error> Requests::get_device_name(Exchange& ex, Dev& dev) {
  return driver::read_text(ex, dev, PacketID::GetDeviceName);
}

Result<std::string, Error> Requests::get_firmware_version(Exchange& ex, Dev& dev) {
  return driver::read_text(ex, dev, PacketID::GetFirmwareVersion);
}

Result<::kestrin::models::DeviceStatus, Error> Requests::get_status(Exchange& ex, Dev& dev) {
  return driver::read_status(ex, dev);
}

Result<DebugValue, Error> Requests::get_debug_value(Exchange& ex, Dev& dev) {
  auto reply = driver::read_debug(ex, dev);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  exchange::WordReader words(reply->data);
  auto keys = driver::read_keys<3>(words);
  if (!keys) return ::kestrin::Err(std::move(keys).error());
  auto button = words.state();
  if (!button) return ::kestrin::Err(std::move(button).error());
  return DebugValue{*keys, *button};
}

Result<cbor::Keyboard, Error> Requests::load_key_config(Exchange& ex, Dev& dev) {
  return driver::load<cbor::Keyboard>(ex, dev, PacketID::GetKeyConfig);
}

Result<void, Error> Requests::set_key_config(Exchange& ex, Dev& dev, const cbor::Keyboard& keyboard) {
  return upload(ex, dev, PacketID::SetKeyConfig, keyboard, kUpload, kLogTarget, "写入键盘配置");
}

Result<void, Error> Requests::set_light_config(Exchange& ex, Dev& dev, const cbor::Light& light) {
  return upload(ex, dev, PacketID::SetLightConfig, light, kUpload, kLogTarget, "写入灯光配置");
}

Result<void, Error> Requests::save_key_config(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::SaveKeyConfig); }
Result<void, Error> Requests::save_light_config(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::SaveLightConfig); }
Result<void, Error> Requests::clear_key_config(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::ClearKeyConfig); }
Result<void, Error> Requests::clear_light_config(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::ClearLightConfig); }
Result<void, Error> Requests::clear_hall_config(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::ClearHallConfig); }
Result<void, Error> Requests::reset_device(Exchange& ex, Dev& dev) { return command(ex, dev, PacketID::Reset); }

Result<void, Error> Requests::calibration_key(Exchange& ex, Dev& dev) {
  return command_or(ex, dev, PacketID::CalibrationKey, "在校准轴体时出错");
}

Result<void, Error> Requests::erase_firmware(Exchange& ex, Dev& dev) {
  return command_or(ex, dev, PacketID::EraseFirmware, "数据交互时出错");
}

}  // namespace kestrin3k::kestrin::detail
