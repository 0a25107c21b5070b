/*
 * Pins the texts, payloads, numbering and equality of the protocol errors. A table of cases builds
 * each error through its factory function and compares the kind, the display text and the debug
 * text. The remaining tests read payloads back, compare errors with each other and carry one
 * through a `Result`. The expected texts are literals, so a change of wording in the error code
 * has to be made here as well.
 */
#include "kestrin/error.hpp"

#include <gtest/gtest.h>

#include "kestrin/result.hpp"

namespace {

using kestrin::error::Error;
using kestrin::error::ErrorKind;
using kestrin::packet::Packet;

TEST(ProtocolError, DisplayAndDebugTexts) {
  struct Case {
    Error error;
    ErrorKind kind;
    const char* display;
    const char* debug;
  };
  // The display text may hide the payload that the debug text shows: both `read_failed` rows
  // display `read_packet_failed`. A `config_data_check_failed` error displays its key and number,
  // an `unexcepted_response` only the packet id, while `utf8_error` and `other` display their text
  // alone. The last row shows that debug escapes quotes and line breaks where display leaves them
  // raw.
  const Case cases[] = {
      {Error::invalid_packet(), ErrorKind::InvalidPacket, "invalid_packet", "InvalidPacket"},
      {Error::empty_config(), ErrorKind::EmptyConfig, "empty_config", "EmptyConfig"},
      {Error::disconnect(), ErrorKind::Disconnect, "device_disconnected", "Disconnect"},
      {Error::config_cbor_parse_failed("unexpected end of input"), ErrorKind::ConfigCborParseFailed,
       "config_cbor_parse_failed", R"(ConfigCborParseFailed("unexpected end of input"))"},
      {Error::config_data_check_failed("lighting_mode", 12), ErrorKind::ConfigDataCheckFailed,
       "config_data_check_failed, key: lighting_mode, data: 12", R"(ConfigDataCheckFailed("lighting_mode", 12))"},
      {Error::config_data_check_failed("lighting_mode_sleep", 255), ErrorKind::ConfigDataCheckFailed,
       "config_data_check_failed, key: lighting_mode_sleep, data: 255",
       R"(ConfigDataCheckFailed("lighting_mode_sleep", 255))"},
      {Error::read_failed(std::string(kestrin::error::kUnexpectedEof)), ErrorKind::ReadFailed, "read_packet_failed",
       R"(ReadFailed("failed to fill whole buffer"))"},
      {Error::read_failed("anything else"), ErrorKind::ReadFailed, "read_packet_failed",
       R"(ReadFailed("anything else"))"},
      {Error::unexcepted_response(Packet{2, {}}), ErrorKind::UnexceptedResponse, "unexcepted_response, packet_id: 2",
       "UnexceptedResponse(Packet { id: 2, data: [] })"},
      {Error::unexcepted_response(Packet{0, {}}), ErrorKind::UnexceptedResponse, "unexcepted_response, packet_id: 0",
       "UnexceptedResponse(Packet { id: 0, data: [] })"},
      {Error::unexcepted_response(Packet{200, {1, 2}}), ErrorKind::UnexceptedResponse,
       "unexcepted_response, packet_id: 200", "UnexceptedResponse(Packet { id: 200, data: [1, 2] })"},
      {Error::utf8_error("invalid utf-8 sequence of 1 bytes from index 3"), ErrorKind::Utf8Error,
       "invalid utf-8 sequence of 1 bytes from index 3",
       R"(Utf8Error("invalid utf-8 sequence of 1 bytes from index 3"))"},
      {Error::other("数据交互时出错"), ErrorKind::Other, "数据交互时出错", R"(Other("数据交互时出错"))"},
      {Error::other("在校准轴体时出错"), ErrorKind::Other, "在校准轴体时出错", R"(Other("在校准轴体时出错"))"},
      {Error::other("say \"hi\"\n"), ErrorKind::Other, "say \"hi\"\n", R"(Other("say \"hi\"\n"))"},
  };
  for (const auto& c : cases) {
    // The two `read_failed` rows leave the same trace, so only a failing debug comparison tells
    // which one it was.
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.display);
    // Formatting through fmt is a second way to the display text and must agree with `to_string`.
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(ProtocolError, PayloadsAndEquality) {
  const Error e = Error::config_data_check_failed("lighting_mode", 12);
  EXPECT_EQ(e.key(), "lighting_mode");
  EXPECT_EQ(e.value(), 12);
  const Error r = Error::unexcepted_response(Packet{2, {7}});
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(r.packet(), (Packet{2, {7}}));
  EXPECT_EQ(Error::other("x").text(), "x");

  EXPECT_EQ(Error::disconnect(), Error::disconnect());
  EXPECT_NE(Error::disconnect(), Error::invalid_packet());
  // Equality covers the payload as well as the kind: the text here, and the packet's data below,
  // where both ids are 2.
  EXPECT_NE(Error::other("a"), Error::other("b"));
  EXPECT_NE(Error::unexcepted_response(Packet{2, {}}), Error::unexcepted_response(Packet{2, {1}}));
  // A default-constructed error is not an empty state but equals `invalid_packet`, the kind
  // numbered 0.
  EXPECT_EQ(Error(), Error::invalid_packet());
}

// Fixes the numeric values at four places of the enum. A variant inserted before `Other`, for
// example, would move it from 8 to 9 and fail here.
TEST(ProtocolError, VariantOrder) {
  EXPECT_EQ(static_cast<int>(ErrorKind::InvalidPacket), 0);
  EXPECT_EQ(static_cast<int>(ErrorKind::Disconnect), 2);
  EXPECT_EQ(static_cast<int>(ErrorKind::UnexceptedResponse), 6);
  EXPECT_EQ(static_cast<int>(ErrorKind::Other), 8);
}

TEST(ProtocolError, CarriedByResult) {
  kestrin::Result<void, Error> ok = kestrin::Ok{};
  EXPECT_TRUE(ok);
  kestrin::Result<void, Error> failed = kestrin::Err(Error::empty_config());
  // An assertion that ends the test, since `error()` is to be read only from a failed result.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "empty_config");
}

}  // namespace
