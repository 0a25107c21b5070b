// The keyboard's device operations against scripted replies: requests, decoding, the
// required Ok reply with its diagnostics, and the failure of each decoder.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helpers.hpp"

namespace {

using namespace tallowmir_test;
using kestrin::error::ErrorKind;
using kestrin::models::KeyState;
using support::MemoryDevice;

// Answers every request of `id` with the reply `make(page byte)`.
void answer_pages(MemoryDevice& dev, std::uint8_t id,
                  std::function<std::pair<std::uint8_t, Bytes>(std::uint8_t)> make) {
  // The captures are by value because the responder is kept by the device and runs after this
  // function has returned. In a written report, w[1] is the packet id and w[4] the first payload
  // byte, behind the two length bytes; the paged requests put their page number there.
  dev.set_responder([id, make](std::span<const std::uint8_t> w, MemoryDevice& d) {
    // Requests with another id get no reply, so an operation that sent the wrong one would run
    // into the read limit and fail.
    if (w[1] != id) return;
    auto [reply_id, payload] = make(w[4]);
    queue_reply(d, reply_id, payload);
  });
}

TEST(OperationsTest, StatusDecodesFlagsAndRefusesShortAndBadReplies) {
  struct Case {
    std::uint8_t id;
    Bytes payload;
    std::optional<ErrorKind> error;
    kestrin::models::DeviceStatus status;
  };
  // The flags are non-zero tests, not comparisons with 1: the middle byte 7 reads as true. A
  // fourth byte is ignored, while two bytes or none are a ReadFailed. The last case has a valid
  // payload, which shows that the reply id is checked as well as the data.
  const std::vector<Case> cases{
      {1, {1, 0, 1}, std::nullopt, {true, std::nullopt, false, true}},
      {1, {0, 7, 0, 9}, std::nullopt, {false, std::nullopt, true, false}},
      {1, {1, 1}, ErrorKind::ReadFailed, {}},
      {1, {}, ErrorKind::ReadFailed, {}},
      {2, {1, 1, 1}, ErrorKind::UnexceptedResponse, {}},
  };
  for (const auto& c : cases) {
    auto d = memory_driver();
    // The reply is queued before the request is made. That works because a fresh driver has no
    // unfinished exchange and so doesn't clear its input first.
    queue_reply(d.device, c.id, c.payload);
    auto s = d.get_status();
    EXPECT_EQ(d.device.outputs().at(0), output_report(16, {}));
    if (c.error) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(s);
      EXPECT_EQ(*s, c.status);
    }
  }
  auto d = memory_driver();
  queue_reply(d.device, 2, {});
  // The text gives the reply id as a number, although the diagnostics on stderr use its name.
  EXPECT_EQ(d.get_status().error().to_string(), "unexcepted_response, packet_id: 2");
}

TEST(OperationsTest, RequiredOkFailsWithTheOperationsError) {
  using Op = std::function<kestrin::Result<void, kestrin::error::Error>(MemoryDriver&)>;
  struct Case {
    const char* what;
    Op op;
    std::uint8_t request;
    std::string error_text;
  };
  // All of these operations accept an Ok with an empty payload, including the two text queries.
  // Erasing and calibrating replace the general message with one of their own, so their text
  // doesn't tell which id came back.
  const std::vector<Case> cases{
      {"reset", [](MemoryDriver& d) { return d.reset_device(); }, 15, "unexcepted_response, packet_id: 2"},
      {"save", [](MemoryDriver& d) { return d.save_key_config(); }, 104, "unexcepted_response, packet_id: 2"},
      {"clear key", [](MemoryDriver& d) { return d.clear_key_config(); }, 106, "unexcepted_response, packet_id: 2"},
      {"clear hall", [](MemoryDriver& d) { return d.clear_hall_config(); }, 109, "unexcepted_response, packet_id: 2"},
      {"erase", [](MemoryDriver& d) { return d.erase_firmware(); }, 10, "数据交互时出错"},
      {"calibrate", [](MemoryDriver& d) { return d.calibration_key({}); }, 9, "校准轴体出错"},
      {"name", [](MemoryDriver& d) { return d.get_device_name(); }, 8, "unexcepted_response, packet_id: 2"},
      {"version", [](MemoryDriver& d) { return d.get_firmware_version(); }, 7, "unexcepted_response, packet_id: 2"},
  };
  for (const auto& c : cases) {
    // Each case gets two new drivers, so neither the queued input nor the outputs of the good run
    // can affect the bad one.
    auto ok = memory_driver();
    queue_reply(ok.device, 1, {});
    EXPECT_TRUE(c.op(ok)) << c.what;
    EXPECT_EQ(ok.device.outputs().at(0), output_report(c.request, {})) << c.what;

    auto bad = memory_driver();
    // The payload byte 0xAA plays no part in the decision; it is there so that the dump in the
    // diagnostics has something to show.
    queue_reply(bad.device, 2, {0xAA});
    testing::internal::CaptureStderr();
    auto r = c.op(bad);
    // The capture is ended before the first ASSERT. GoogleTest allows one stderr capture at a
    // time, so leaving the test with it open would break the next one that starts.
    const std::string diag = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().to_string(), c.error_text) << c.what;
    EXPECT_NE(diag.find("] packet.id = Bad\n"), std::string::npos) << diag;
    EXPECT_NE(diag.find("] packet.data.hex_dump() = " + kestrin::hexdump::to_string(Bytes{0xAA})), std::string::npos)
        << diag;
    EXPECT_EQ(diag.front(), '[');
    // The position is relative to the source tree, never a path of the build machine.
    EXPECT_EQ(diag.rfind("[tallowmir/include/tallowmir/tallowmir.hpp:", 0), 0u) << diag;
  }
}

// The keys are neither sorted nor checked against the 64 keys of the board: 200 goes out like the
// others, and the order stays as given. A caller that needs a valid range has to check it.
TEST(OperationsTest, CalibrationSendsTheKeysUnchanged) {
  auto d = memory_driver();
  queue_reply(d.device, 1, {});
  ASSERT_TRUE(d.calibration_key({63, 0, 200, 5}));
  EXPECT_EQ(d.device.outputs().at(0), output_report(9, {63, 0, 200, 5}));
}

TEST(OperationsTest, TextQueriesKeepEveryByteAndRefuseBadUtf8) {
  auto d = memory_driver();
  queue_reply(d.device, 1, {'Z', 'e', 'n', 'd', 'r', 'a'});
  ASSERT_TRUE(d.get_device_name());
  EXPECT_EQ(d.name, "Zendra");

  // 0xFF can't occur in UTF-8. The exchange itself is complete when decoding fails, so the link
  // stays in step and the reply queued next isn't cleared away.
  queue_reply(d.device, 1, {0xFF});
  auto bad = d.get_device_name();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Utf8Error);
  EXPECT_EQ(d.name, "Zendra");  // the previous text stays

  // The zero byte is part of the text and must not end it. The expected string therefore states
  // its length: 3 characters, the zero and 3 bytes for the last character make 7.
  queue_reply(d.device, 1, {'1', '.', '0', 0x00, 0xE4, 0xB8, 0xAD});
  ASSERT_TRUE(d.get_firmware_version());
  EXPECT_EQ(d.version, std::string("1.0\0中", 7));

  // One example for each way to be invalid: an overlong form of zero, a three-byte character cut
  // after two, a surrogate (U+D800), and a lead byte for values beyond U+10FFFF.
  for (const Bytes& invalid :
       {Bytes{0xC0, 0x80}, Bytes{0xE4, 0xB8}, Bytes{0xED, 0xA0, 0x80}, Bytes{'a', 0xF5, 0x80, 0x80, 0x80}}) {
    queue_reply(d.device, 1, invalid);
    EXPECT_FALSE(d.get_firmware_version());
  }
}

TEST(OperationsTest, KeyStatePagesDecodeInOrderAndRefuseBadPages) {
  struct Case {
    const char* what;
    std::uint8_t reply_id;
    Bytes page0, page1;
    std::optional<ErrorKind> error;
  };
  // State pages are judged by content, not by reply id, so even Bad is accepted with good data. Of
  // a longer page only the first 32 bytes count. Too short a page is an InvalidPacket here, not
  // the ReadFailed that other decoders give.
  const std::vector<Case> cases{
      {"valid", 1, Bytes(32, 1), Bytes(32, 0), std::nullopt},
      {"bad id accepted", 2, Bytes(32, 1), Bytes(32, 0), std::nullopt},
      {"40-byte page", 1, Bytes(40, 1), Bytes(40, 0), std::nullopt},
      {"state 3", 1, Bytes(32, 1),
       [] {
         Bytes b(32, 0);
         // Byte 17 of page 1 is key 32 + 17 = 49. Only the second page is bad, yet the whole
         // result is refused rather than returned half filled.
         b[17] = 3;
         return b;
       }(),
       ErrorKind::InvalidPacket},
      {"31 bytes", 1, Bytes(31, 1), Bytes(32, 0), ErrorKind::InvalidPacket},
  };
  for (const auto& c : cases) {
    auto d = memory_driver();
    answer_pages(d.device, 51, [&](std::uint8_t page) { return std::pair{c.reply_id, page == 0 ? c.page0 : c.page1}; });
    auto r = d.get_keystates();
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what;
    for (std::size_t k = 0; k < 64; ++k) {
      // The wire value is the reverse of what one might expect: 1 means released and 0 means
      // pressed. Different values on the two pages also show that page 0 fills keys 0 to 31.
      EXPECT_EQ((*r)[k], k < 32 ? KeyState::Released : KeyState::Pressed) << c.what << k;
    }
    const auto& out = d.device.outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], output_report(51, {0}));
    EXPECT_EQ(out[1], output_report(51, {1}));
  }
}

TEST(OperationsTest, CalibrationFlagsAreNonZeroBytes) {
  auto d = memory_driver();
  answer_pages(d.device, 52, [](std::uint8_t page) {
    Bytes b(32, 0);
    // Page 0 marks its byte 0, and page 1 its byte 1, which is key 32 + 1 = 33. The value 0x80
    // would be missed by a test of the lowest bit, and reply id 2 shows that the id isn't checked
    // here either.
    b[page] = page == 0 ? 0x80 : 1;
    return std::pair<std::uint8_t, Bytes>{2, b};
  });
  auto r = d.get_key_calibrate_status();
  ASSERT_TRUE(r);
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ((*r)[k], k == 0 || k == 33) << k;

  auto shortpage = memory_driver();
  answer_pages(shortpage.device, 52, [](std::uint8_t) { return std::pair<std::uint8_t, Bytes>{1, Bytes(31, 1)}; });
  EXPECT_EQ(shortpage.get_key_calibrate_status().error().kind(), ErrorKind::InvalidPacket);
}

// Values are two bytes each, so 30 of them take 60 bytes and fit the 61 of a single report. The 64
// keys thus come as 30 + 30 + 4.
TEST(OperationsTest, RawValuesComeInPagesOf30And4) {
  auto d = memory_driver();
  answer_pages(d.device, 50, [](std::uint8_t page) {
    Bytes b;
    const std::size_t n = page < 2 ? 30 : 4;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t key = page * 30 + k;
      b.push_back(static_cast<std::uint8_t>(key));
      b.push_back(static_cast<std::uint8_t>(key + 1));
    }
    return std::pair<std::uint8_t, Bytes>{1, b};
  });
  auto r = d.get_keyvalues();
  ASSERT_TRUE(r);
  // The high byte is sent first. Key 60, the first one on page 2, is sent as 0x3C 0x3D and must
  // read as 60 * 256 + 61.
  for (std::size_t key = 0; key < 64; ++key) EXPECT_EQ((*r)[key], key * 256 + key + 1);
  EXPECT_EQ((*r)[60], 0x3C3D);
  EXPECT_EQ(d.device.outputs().size(), 3u);
  EXPECT_EQ(d.device.outputs()[2], output_report(50, {2}));

  auto shortpage = memory_driver();
  answer_pages(shortpage.device, 50, [](std::uint8_t page) {
    // Seven bytes on the last page hold three values and half of the fourth, so key 63 can't be
    // read and the whole call fails.
    return std::pair<std::uint8_t, Bytes>{1, Bytes(page < 2 ? 60 : 7, 1)};
  });
  EXPECT_EQ(shortpage.get_keyvalues().error().kind(), ErrorKind::ReadFailed);
}

TEST(OperationsTest, HallEntriesCarryTheMaximumFirst) {
  auto d = memory_driver();
  answer_pages(d.device, 108, [](std::uint8_t page) {
    Bytes b;
    for (int k = 0; k < 8; ++k) {
      // Each entry is six bytes, high byte first: maximum 0x0FA0 = 4000, minimum 0x0190 = 400,
      // then the middle. The structure below lists the minimum first, so a decoder that copied in
      // order would swap them. The page in the last byte gives key 63, on page 7, the middle
      // 0x0807.
      b.insert(b.end(), {0x0F, 0xA0, 0x01, 0x90, 0x08, static_cast<std::uint8_t>(page)});
    }
    return std::pair<std::uint8_t, Bytes>{1, b};
  });
  auto r = d.get_hall_config();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], (kestrin::models::KeyHallConfig{400, 4000, 2048}));
  EXPECT_EQ((*r)[63].hall_middle, 0x0807);
  EXPECT_EQ(d.device.outputs().size(), 8u);

  struct Bad {
    std::uint8_t id;
    std::size_t size;
    ErrorKind error;
  };
  // 47 bytes cut the last of the eight entries. The other case has full data but the id Bad, which
  // is refused here, unlike on the key state pages.
  for (const Bad& c : {Bad{1, 47, ErrorKind::ReadFailed}, Bad{2, 48, ErrorKind::UnexceptedResponse}}) {
    auto b = memory_driver();
    answer_pages(b.device, 108, [&](std::uint8_t) { return std::pair{c.id, Bytes(c.size, 1)}; });
    testing::internal::CaptureStderr();
    auto e = b.get_hall_config();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind(), c.error);
    EXPECT_EQ(b.device.outputs().size(), 1u);  // the first failure ends it
  }
}

TEST(OperationsTest, LiveReadingsDecodeAndCheckEntriesInOrder) {
  auto pauses = std::make_shared<std::size_t>(0);
  auto d = memory_driver(pauses);
  Bytes part(48, 0);
  // The entry decodes as 0x0100 = 256, 0x00FF = 255, 0x51 = 81 half percent steps = 40.5, and
  // state 1 for released. The seven entries left at zero are valid too, since state 0 is pressed.
  const Bytes entry0{0x01, 0x00, 0x00, 0xFF, 0x51, 0x01};
  std::copy(entry0.begin(), entry0.end(), part.begin());
  queue_reply(d.device, 1, part);
  auto r = d.get_debug_value_part(3);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], (kestrin::models::KeyRTStatus{256, 255, 40.5f, KeyState::Released}));
  EXPECT_EQ(d.device.outputs().at(0), output_report(11, {3}));
  EXPECT_EQ(*pauses, 0u);  // live readings go out without the pause

  struct Case {
    const char* what;
    Bytes payload;
    ErrorKind error;
  };
  Bytes bad_state(48, 0);
  // Entries are six bytes with the state last, so this is byte 35, the state of entry 5.
  bad_state[6 * 5 + 5] = 3;
  // 20 bytes are three whole entries and two bytes of a fourth. A length check made before
  // decoding would report ReadFailed, so the expected InvalidPacket pins the entry by entry order.
  Bytes short_then_bad(20, 0);
  short_then_bad[5] = 3;  // entry 0 bad state wins over the short entry 3
  Bytes bad_late_short_early = bad_state;
  bad_late_short_early.resize(6 * 2 + 3);  // entry 2 cut: wins over the bad entry 5
  const std::vector<Case> cases{
      {"state 3 in entry 5", bad_state, ErrorKind::InvalidPacket},
      {"47 bytes", Bytes(47, 0), ErrorKind::ReadFailed},
      {"bad state before the cut", short_then_bad, ErrorKind::InvalidPacket},
      {"cut before the bad state", bad_late_short_early, ErrorKind::ReadFailed},
  };
  for (const auto& c : cases) {
    auto b = memory_driver();
    queue_reply(b.device, 1, c.payload);
    auto e = b.get_debug_value_part(0);
    ASSERT_FALSE(e) << c.what;
    EXPECT_EQ(e.error().kind(), c.error) << c.what;
  }
}

TEST(OperationsTest, AllLiveReadingsAreEightPartsInOrder) {
  auto d = memory_driver();
  answer_pages(d.device, 11, [](std::uint8_t part) {
    Bytes b;
    // Each entry names its own place: key 13 comes from part 1, entry 5, and must read as 1 and 5.
    // The byte 10 counts half percents and gives 5.0 for every key.
    for (int k = 0; k < 8; ++k) b.insert(b.end(), {0, part, 0, static_cast<std::uint8_t>(k), 10, 0});
    return std::pair<std::uint8_t, Bytes>{1, b};
  });
  auto r = d.get_debug_value();
  ASSERT_TRUE(r);
  for (std::size_t key = 0; key < 64; ++key) {
    EXPECT_EQ((*r)[key].adc_value, key / 8);
    EXPECT_EQ((*r)[key].linear_value, key % 8);
    EXPECT_EQ((*r)[key].press_percentage, 5.0f);
  }
  const auto& out = d.device.outputs();
  ASSERT_EQ(out.size(), 8u);
  for (std::uint8_t p = 0; p < 8; ++p) EXPECT_EQ(out[p], output_report(11, {p}));
}

// A new driver holds no configuration. The check comes before any write, so the keyboard sees
// nothing and the link needs no draining afterwards.
TEST(OperationsTest, SetKeyConfigWithoutConfigurationSendsNothing) {
  auto d = memory_driver();
  auto r = d.set_key_config();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::EmptyConfig);
  EXPECT_EQ(d.device.calls(MemoryDevice::Op::Write), 0u);
}

}  // namespace
