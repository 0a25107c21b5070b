// The bootloader upload end to end: the harness as a separate process, a simulated keypad
// in bootloader mode, and the reports it received read back through "wire".

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "harness_process.hpp"

namespace {

using harness_test::bare;
using harness_test::HarnessProcess;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

/// An image of `n` bytes with varied content and the kind mark 73 00 10 00 at 0x34.
std::vector<std::uint8_t> image_of(std::size_t n) {
  std::vector<std::uint8_t> image(n);
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if (n >= 0x38) {
    image[0x34] = 0x73;
    image[0x35] = 0x00;
    image[0x36] = 0x10;
    image[0x37] = 0x00;
  }
  return image;
}

std::string hex(const std::uint8_t* data, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", data[i]);
  return out;
}

/// `head` (hex) followed by `data`, padded with zeros to 65 bytes.
std::string report(const std::string& head, const std::uint8_t* data = nullptr, std::size_t n = 0) {
  std::string out = head + hex(data, n);
  out.resize(130, '0');
  return out;
}

Json ok(Json value) { return Json{{"ok", std::move(value)}}; }

class HarnessUpload : public ::testing::Test {
protected:
  // Plugs the bootloader, which takes the lowest free node of "sim/b", and connects it.
  void connect(HarnessProcess& h, const char* node = "sim/b") {
    ASSERT_EQ(bare(h.line({{"plug", "boot4k"}, {"id", "b"}})), ok(node));
    ASSERT_EQ(bare(h.call("connect_iap")), ok(nullptr));
    ASSERT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array()));  // connecting sends nothing
  }
};

TEST_F(HarnessUpload, UploadsA513ByteImageReportByReport) {
  HarnessProcess h;
  connect(h);
  const std::vector<std::uint8_t> image = image_of(513);

  ASSERT_EQ(bare(h.call("iap_start", {{"data", image}})), ok(513));
  const std::string erase = report("0081");
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({erase})));

  const Json flushed = h.call("iap_flush");
  ASSERT_EQ(bare(flushed), ok(nullptr));

  // 9 Program reports (8 of 60 bytes, the last of 33 at offset 480 = e0 01), 9 Verify
  // reports of the same chunks, then End with its length byte 2.
  std::vector<std::string> want;
  for (const char* command : {"80", "82"}) {
    for (std::size_t offset = 0; offset < image.size(); offset += 60) {
      const std::size_t n = std::min<std::size_t>(60, image.size() - offset);
      want.push_back(report(fmt::format("00{}{:02x}{:02x}{:02x}", command, n, offset & 0xFF, offset >> 8),
                            image.data() + offset, n));
    }
  }
  want.push_back(report("008302"));
  const Json wire = h.line({{"wire", "b"}})["ok"];
  ASSERT_EQ(wire.size(), 19u);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(wire[i], want[i]) << "report " << i;
  EXPECT_EQ(wire[0].get<std::string>().substr(0, 10 + 8), "00803c0000" + hex(image.data(), 4));
  EXPECT_EQ(wire[8].get<std::string>().substr(0, 10), "008021e001");
  EXPECT_EQ(wire[9].get<std::string>().substr(0, 10), "00823c0000");
  EXPECT_EQ(wire[17].get<std::string>().substr(0, 10), "008221e001");
  EXPECT_EQ(wire[18], "008302" + std::string(124, '0'));

  // 2k + 2 events in order, all sent before the answer of iap_flush.
  Json want_events = Json::array();
  for (int done : {60, 120, 180, 240, 300, 360, 420, 480, 513, 0}) want_events.push_back(Json::array({done, 1}));
  for (int done : {60, 120, 180, 240, 300, 360, 420, 480, 513, 513}) want_events.push_back(Json::array({done, 2}));
  const Json events = h.line({{"events", true}})["ok"];
  ASSERT_EQ(events.size(), 20u);
  std::uint64_t last_seq = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i][1], "iap_process");
    EXPECT_EQ(events[i][2], want_events[i]) << "event " << i;
    EXPECT_GT(events[i][0].get<std::uint64_t>(), last_seq);
    last_seq = events[i][0].get<std::uint64_t>();
  }
  EXPECT_LT(last_seq, flushed["seq"].get<std::uint64_t>());

  // A finished upload flushes at once: no report, no event.
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array()));
  EXPECT_EQ(bare(h.line({{"events", true}})), ok(Json::array()));
}

TEST_F(HarnessUpload, RejectedEraseStartsNothing) {
  HarnessProcess h;
  connect(h);
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "reject"}})), ok(nullptr));
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})),
            (Json{{"err", {{"type", "iap"}, {"data", "command failed Erase"}}}}));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({report("0081")})));
  // The connection is idle after the refusal: flushing sends nothing.
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array()));
  EXPECT_EQ(bare(h.line({{"events", true}})), ok(Json::array()));
  // Only the next Erase was refused: a new start goes through.
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})), ok(600));
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(h.line({{"events", true}})["ok"].size(), 22u);
}

TEST_F(HarnessUpload, RefusedImagesSendNothing) {
  HarnessProcess h;
  // Refused before the slot is looked at; a taken image needs a connection.
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(512)}})), ok(0));
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(513)}})), (Json{{"err", {{"type", "device_disconnected"}}}}));
  connect(h);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
    int answer;
  };
  std::vector<std::uint8_t> unmarked = image_of(513);
  unmarked[0x36] = 0x00;
  const Case cases[] = {
      {"512 bytes", image_of(512), 0},
      {"65,536 bytes: the 16-bit offsets would wrap", image_of(65536), 0},
      {"no kind mark", unmarked, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bare(h.call("iap_start", {{"data", c.image}})), ok(c.answer)) << c.what;
    EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array())) << c.what;
  }
  // The longest image that fits the offsets is taken.
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(65535)}})), ok(65535));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({report("0081")})));
}

TEST_F(HarnessUpload, UnpluggedAtTheNthReportEndsTheUploadThere) {
  HarnessProcess h;
  connect(h);
  EXPECT_EQ(bare(h.line({{"fault", "b"}, {"mode", "disconnect"}, {"at", 0}})),
            (Json{{"err", "`at` must be a whole number from 1 up"}}));
  EXPECT_EQ(bare(h.line({{"fault", "b"}, {"mode", "disconnect"}, {"at", "4"}})),
            (Json{{"err", "`at` must be a whole number from 1 up"}}));
  // Erase, two Program reports, then the fourth report fails: the device has left.
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "disconnect"}, {"at", 4}})), ok(nullptr));
  ASSERT_EQ(bare(h.call("iap_start", {{"data", image_of(513)}})), ok(513));
  EXPECT_EQ(bare(h.call("iap_flush")), (Json{{"err", {{"type", "iap"}, {"data", "device_disconnected"}}}}));
  const Json events = h.line({{"events", true}})["ok"];
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0][2], Json::array({60, 1}));
  EXPECT_EQ(events[1][2], Json::array({120, 1}));
  EXPECT_EQ(h.line({{"wire", "b"}})["ok"].size(), 3u);
  EXPECT_EQ(bare(h.call("connect_iap")), (Json{{"err", {{"type", "device_not_found"}}}}));
}

TEST_F(HarnessUpload, SilentBootloaderFailsWithinTheReadLimit) {
  HarnessProcess h({"--read-limit-ms", "200"});
  connect(h);
  const Json disconnected{{"err", {{"type", "iap"}, {"data", "device_disconnected"}}}};

  // Silent on Erase.
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "silent"}})), ok(nullptr));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(513)}})), disconnected);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);

  // The device answers again; the first Erase's status never comes, and the next Erase goes
  // out once it has expired: the device is not refused and needs no replug, and no handle is
  // set aside.
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "none"}})), ok(nullptr));
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(513)}})), ok(513));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({report("0081"), report("0081")})));
  EXPECT_EQ(bare(h.line({{"handles", true}})), ok(1));

  // Silent on the first Program report: the upload ends with no progress event.
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "silent"}})), ok(nullptr));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(bare(h.call("iap_flush")), disconnected);
  took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
  const Json wire = h.line({{"wire", "b"}})["ok"];
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0].get<std::string>().substr(0, 10), "00803c0000");
  EXPECT_EQ(bare(h.line({{"events", true}})), ok(Json::array()));

  // That chunk's status never comes either. A new connection to the device waits it out by
  // time; its handle is the only one open, and a new start uploads the image whole.
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "none"}})), ok(nullptr));
  ASSERT_EQ(bare(h.call("connect_iap")), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"handles", true}})), ok(1));
  ASSERT_EQ(bare(h.call("iap_start", {{"data", image_of(513)}})), ok(513));
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(h.line({{"events", true}})["ok"].size(), 20u);
}

// A status that comes only after its read gave up is owed, and the next command reads it
// before its own: the second Erase, which the device refuses, is not answered by the first
// Erase's late acceptance, and no Program report goes out. In simulated time: the status
// comes 300 ms after the Erase, 100 ms after its read gave up and 100 ms before it expires,
// however slowly the machine runs.
TEST_F(HarnessUpload, LateStatusIsNotTakenForTheNextErases) {
  HarnessProcess h({"--simulated-time", "--read-limit-ms", "200"});
  connect(h);
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "late"}, {"ms", 300}})), ok(nullptr));
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})),
            (Json{{"err", {{"type", "iap"}, {"data", "device_disconnected"}}}}));
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "none"}})), ok(nullptr));
  ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "reject"}})), ok(nullptr));
  EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})),
            (Json{{"err", {{"type", "iap"}, {"data", "command failed Erase"}}}}));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({report("0081"), report("0081")})));
  // Idle after the refusal, and in step: a new start uploads the image whole.
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array()));
  ASSERT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})), ok(600));
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(h.line({{"events", true}})["ok"].size(), 22u);
  EXPECT_EQ(h.line({{"wire", "b"}})["ok"].size(), 22u);
}

// The late status of an Erase reaches the connection that replaces the one that wrote it
// (every handle open when a report arrives gets it). Its expiry stays with the device's
// path, so the new connection reads it before its own Erase's, which the device refuses; both ways
// of connecting to a bootloader: connect_iap, and connect_device with its listed entry. In
// simulated time, as above.
TEST_F(HarnessUpload, LateStatusIsNotTakenForTheErasesOfANewConnection) {
  HarnessProcess h({"--simulated-time", "--read-limit-ms", "200"});
  connect(h);
  ASSERT_EQ(bare(h.call("refresh_devices")), ok(true));
  const Json list = h.call("device_list")["ok"];
  ASSERT_EQ(list.size(), 1u) << list.dump();
  ASSERT_EQ(list[0]["firmware_version"], "IAP");
  const Json connects[] = {
      Json{{"cmd", "connect_iap"}},
      Json{{"cmd", "connect_device"}, {"args", {{"deviceInfo", list[0]}}}},
  };
  const Json connected[] = {ok(nullptr), ok(true)};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string what = connects[i]["cmd"];
    ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "late"}, {"ms", 300}})), ok(nullptr));
    EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})),
              (Json{{"err", {{"type", "iap"}, {"data", "device_disconnected"}}}}))
        << what;
    ASSERT_EQ(bare(h.line(connects[i])), connected[i]) << what;
    ASSERT_EQ(bare(h.line({{"fault", "b"}, {"mode", "reject"}})), ok(nullptr));
    EXPECT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})),
              (Json{{"err", {{"type", "iap"}, {"data", "command failed Erase"}}}}))
        << what;
    EXPECT_EQ(bare(h.line({{"wire", "b"}})), ok(Json::array({report("0081"), report("0081")}))) << what;
  }
  ASSERT_EQ(bare(h.call("iap_start", {{"data", image_of(600)}})), ok(600));
  EXPECT_EQ(bare(h.call("iap_flush")), ok(nullptr));
  EXPECT_EQ(h.line({{"events", true}})["ok"].size(), 22u);
}

}  // namespace
