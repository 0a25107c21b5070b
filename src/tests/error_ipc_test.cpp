// The error objects with which failed commands reject the page's calls.

#include <gtest/gtest.h>

#include "error/error.hpp"

namespace {

using kestrin_configurator::error::Error;
using kestrin_configurator::error::to_ipc_error;
namespace kerr = kestrin::error;
namespace ierr = hid_iap::error;

// The error is serialised with dump() and compared as text, so the order of the members and the
// absence of spaces are part of what is checked, not just the values. The kestrin and iap library
// errors convert to the program's own Error when the table is filled.
TEST(ErrorIpc, ObjectsAreTypeThenData) {
  struct Case {
    Error error;
    const char* json;
  };
  // The ierr::Hid row loses its text on purpose of the mapping: "hid_write: No such device" comes
  // out as device_disconnected under type "iap". The network and io rows keep their text word for
  // word, and the last two rows carry no data at all.
  const Case cases[] = {
      {kerr::Error::invalid_packet(), R"({"type":"kestrin","data":"invalid_packet"})"},
      {kerr::Error::disconnect(), R"({"type":"kestrin","data":"device_disconnected"})"},
      {kerr::Error::empty_config(), R"({"type":"kestrin","data":"empty_config"})"},
      {kerr::Error::config_data_check_failed("lighting_mode", 12),
       R"({"type":"kestrin","data":"config_data_check_failed, key: lighting_mode, data: 12"})"},
      {kerr::Error::unexcepted_response(kestrin::packet::Packet{2, {}}),
       R"({"type":"kestrin","data":"unexcepted_response, packet_id: 2"})"},
      {kerr::Error::other("错误配置"), R"({"type":"kestrin","data":"错误配置"})"},
      {ierr::Error(ierr::NoFirmwareData{}), R"({"type":"iap","data":"no_firmware_data"})"},
      {ierr::Error(ierr::CommandFailed{hid_iap::iap::Command::Erase}),
       R"({"type":"iap","data":"command failed Erase"})"},
      {ierr::Error(ierr::CommandFailed{hid_iap::iap::Command::Program}),
       R"({"type":"iap","data":"command failed Program"})"},
      {ierr::Error(ierr::CommandFailed{hid_iap::iap::Command::Verify}),
       R"({"type":"iap","data":"command failed Verify"})"},
      {ierr::Error(ierr::Hid{"hid_write: No such device"}), R"({"type":"iap","data":"device_disconnected"})"},
      {ierr::Error(ierr::WrongState{std::string(ierr::kNotProgramming)}),
       R"({"type":"iap","data":"IAP is not in programming state"})"},
      {ierr::Error(ierr::WrongState{std::string(ierr::kNotVerifying)}),
       R"({"type":"iap","data":"IAP is not in verifying state"})"},
      {Error::network("Timeout was reached"), R"({"type":"network","data":"Timeout was reached"})"},
      {Error::io("Permission denied (os error 13)"), R"j({"type":"io","data":"Permission denied (os error 13)"})j"},
      {Error::device_not_found(), R"({"type":"device_not_found"})"},
      {Error::device_disconnected(), R"({"type":"device_disconnected"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_ipc_error(c.error).dump(), c.json);
  }
}

// A default-constructed Error has the tag device_disconnected, so code that leaves an Error unset
// reports a lost device. The kestrin library error takes the tag "kestrin" on conversion.
TEST(ErrorIpc, TagsFollowDeclarationOrder) {
  EXPECT_EQ(Error(kestrin_configurator::error::Iap{}).tag(), "iap");
  EXPECT_EQ(Error(kerr::Error::invalid_packet()).tag(), "kestrin");
  EXPECT_EQ(Error().tag(), "device_disconnected");
  // An error without a payload omits the key "data" altogether instead of sending it as null.
  EXPECT_FALSE(to_ipc_error(Error::device_not_found()).contains("data"));
}

}  // namespace
