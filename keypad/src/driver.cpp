// The request helpers that both keypad drivers share.
#include "keypad/driver.hpp"

namespace keypad::driver {

namespace {

// Reduces a reply to success or failure: the packet is dropped with its payload, and an error is
// moved on unchanged.
Result<void, Error> done(Result<Packet, Error> reply) {
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return ::kestrin::Ok{};
}

}  // namespace

Result<std::string, Error> read_text(Exchange& ex, Dev& dev, PacketID id, SourceLocation at) {
  auto reply = ex.request_ok(dev, request(id), Framing::Plain, at);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return exchange::decode_text(reply->data);
}

// Can fail in two ways: in the request itself, or on a reply with fewer than four payload bytes,
// which decode_status rejects.
Result<::kestrin::models::DeviceStatus, Error> read_status(Exchange& ex, Dev& dev, SourceLocation at) {
  auto reply = ex.request_ok(dev, request(PacketID::GetStatus), Framing::Plain, at);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return exchange::decode_status(reply->data);
}

Result<void, Error> command(Exchange& ex, Dev& dev, PacketID id, SourceLocation at) {
  return done(ex.request_ok(dev, request(id), Framing::Plain, at));
}

Result<void, Error> command_or(Exchange& ex, Dev& dev, PacketID id, const char* other, SourceLocation at) {
  return done(ex.request_ok_or(dev, request(id), other, at));
}

// Hands back the whole packet undecoded, so the payload's length is still unchecked when the
// caller gets it.
Result<Packet, Error> read_debug(Exchange& ex, Dev& dev, SourceLocation at) {
  return ex.request_ok(dev, request(PacketID::Debug), Framing::Plain, at);
}

}  // namespace keypad::driver
