/*
 * Pins how a packet becomes a frame and how the frame is cut into 65-byte reports. A frame is the
 * id, a two-byte length with the high byte first, and the payload. The first report holds a zero
 * byte and up to 64 frame bytes; each later one holds a zero byte, the marker 0xFE and up to 63
 * more. Large framing pads short payloads before the same cutting. The tests compare exact bytes,
 * count reports and join them back into the frame.
 */
#include "kestrin/packet.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using kestrin::packet::Packet;
using kestrin::packet::PacketBuilder;
using kestrin::packet::Report;
using Bytes = std::vector<std::uint8_t>;

// Values wrap after 255, so seq(300) runs from 0 to 255 and then from 0 to 43.
Bytes seq(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), start);
  return b;
}

// A 65-byte report from its leading bytes, zero-filled.
Report report(const Bytes& head) {
  // The copy does not look at the size of the target, so head may hold at most 65 bytes.
  Report r{};
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the builder by value because reading uses it up; callers that inspect frame() or total()
// do so before they move it in here.
std::vector<Report> drain(PacketBuilder b) {
  std::vector<Report> out;
  while (auto r = b.next()) out.push_back(*r);
  EXPECT_EQ(b.position(), b.total());
  EXPECT_FALSE(b.next().has_value()) << "a used-up builder keeps yielding nothing";
  EXPECT_FALSE(b.next().has_value());
  return out;
}

TEST(PacketFraming, BuildVecFramesIdLengthPayload) {
  EXPECT_EQ(Packet::build_vec(Packet{3, {}}), (Bytes{0x03, 0x00, 0x00}));
  EXPECT_EQ(Packet::build_vec(Packet{0x66, seq(100)}), (cat({{0x66, 0x00, 0x64}, seq(100)})));
  // 300 is 0x012C, so the length bytes are 0x01, 0x2C. A payload above 255 shows that the high
  // byte comes first.
  EXPECT_EQ(Packet::build_vec(Packet{7, seq(300)}), (cat({{0x07, 0x01, 0x2C}, seq(300)})));
  EXPECT_EQ((Packet{9, {1, 2}}.build_vec()), (Bytes{0x09, 0x00, 0x02, 1, 2}));
}

TEST(PacketFraming, ReportsOfOrdinaryFrames) {
  const Bytes p100 = seq(100, 0x10);
  const Bytes p62 = seq(62, 1);
  const Bytes p61 = seq(61, 1);
  struct Case {
    const char* name;
    Packet packet;
    std::vector<Report> reports;
  };
  const std::vector<Case> cases = {
      {"ping", Packet{3, {}}, {report({0x00, 0x03, 0x00, 0x00})}},
      {"61-byte payload fills one report", Packet{5, p61}, {report(cat({{0x00, 0x05, 0x00, 0x3D}, p61}))}},
      {"62-byte payload spills one byte",
       Packet{5, p62},
       {report(cat({{0x00, 0x05, 0x00, 0x3E}, Bytes(p62.begin(), p62.begin() + 61)})),
        report({0x00, 0xFE, p62.back()})}},
      {"100-byte payload",
       Packet{0x66, p100},
       {report(cat({{0x00, 0x66, 0x00, 0x64}, Bytes(p100.begin(), p100.begin() + 61)})),
        report(cat({{0x00, 0xFE}, Bytes(p100.begin() + 61, p100.end())}))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drain(Packet::build_packets(c.packet)), c.reports);
  }
  // The 61-byte frame really reaches byte 64 and has no continuation marker.
  const auto one = drain(Packet::build_packets(Packet{5, p61}));
  // One zero byte and three header bytes put the payload at indexes 4 to 64, so its last value,
  // 61, sits in the last byte.
  EXPECT_EQ(one[0][64], 61);
}

TEST(PacketFraming, ReportCountFollowsFrameLength) {
  // A frame of F bytes takes one report up to 64 bytes, then one per further 63 bytes.
  for (std::size_t len : {0u, 1u, 61u, 62u, 124u, 125u, 126u, 187u, 188u, 1000u, 65535u}) {
    const std::size_t frame = len + 3;
    // Adding 62 rounds the division up. Payload 124 gives frame 127 and 1 + 125 / 63 = 2 reports;
    // payload 125 gives frame 128 and 1 + 126 / 63 = 3.
    const std::size_t expected = frame <= 64 ? 1 : 1 + (frame - 64 + 62) / 63;
    const auto reports = drain(Packet::build_packets(Packet{1, Bytes(len, 0xAA)}));
    EXPECT_EQ(reports.size(), expected) << "payload " << len;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i][0], 0);
      if (i > 0) {
        EXPECT_EQ(reports[i][1], 0xFE);
      }
    }
  }
}

TEST(PacketFraming, ReportsReassembleToTheFrame) {
  const Packet p{0x42, seq(250, 7)};
  const Bytes frame = Packet::build_vec(p);
  Bytes joined;
  const auto reports = drain(Packet::build_packets(p));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // Skips what is not frame data: the zero byte in the first report, the zero byte and the
    // marker in later ones.
    const std::size_t from = i == 0 ? 1 : 2;
    joined.insert(joined.end(), reports[i].begin() + static_cast<std::ptrdiff_t>(from), reports[i].end());
  }
  // The 253 frame bytes fill four reports exactly, 64 + 3 * 63. Another length would leave padding
  // after the frame, which has to be zero.
  ASSERT_GE(joined.size(), frame.size());
  EXPECT_EQ(Bytes(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(frame.size())), frame);
  EXPECT_TRUE(std::all_of(joined.begin() + static_cast<std::ptrdiff_t>(frame.size()), joined.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(PacketFraming, LargeFrames) {
  const Bytes q10 = seq(10, 0xA0);
  // Id 0x67 with 10 bytes: length states 62, payload zero-filled to 62, two reports.
  auto b = Packet::build_packets_large(Packet{0x67, q10});
  // The 3-byte header and 62 payload bytes make 65, one more than the first report carries, so a
  // second report follows even though it holds only a padding zero.
  EXPECT_EQ(b.total(), 65u);
  EXPECT_EQ(b.frame(), (cat({{0x67, 0x00, 0x3E}, q10, Bytes(52, 0)})));
  EXPECT_EQ(drain(std::move(b)),
            (std::vector<Report>{report(cat({{0x00, 0x67, 0x00, 0x3E}, q10})), report({0x00, 0xFE})}));

  struct Case {
    std::size_t len;
    std::uint8_t len_lo;
    std::size_t total;
  };
  // 62 is a minimum, not a fixed size: shorter payloads are padded and the length states 62, while
  // 63 bytes keep their own length, 0x3F, and a total of 66.
  for (const Case c :
       {Case{0, 0x3E, 65}, Case{1, 0x3E, 65}, Case{61, 0x3E, 65}, Case{62, 0x3E, 65}, Case{63, 0x3F, 66}}) {
    SCOPED_TRACE(c.len);
    const Bytes payload(c.len, 0x55);
    auto lb = Packet::build_packets_large(Packet{0x67, payload});
    EXPECT_EQ(lb.total(), c.total);
    EXPECT_EQ(lb.frame()[1], 0x00);
    EXPECT_EQ(lb.frame()[2], c.len_lo);
    EXPECT_EQ(Bytes(lb.frame().begin() + 3, lb.frame().begin() + 3 + static_cast<std::ptrdiff_t>(c.len)), payload);
    EXPECT_TRUE(std::all_of(lb.frame().begin() + 3 + static_cast<std::ptrdiff_t>(c.len), lb.frame().end(),
                            [](std::uint8_t x) { return x == 0; }));
    EXPECT_EQ(drain(std::move(lb)).size(), 2u);
  }
}

TEST(PacketFraming, PayloadBeyondTheLengthFieldIsRefused) {
  // 65535 is the most that two length bytes can state. A larger packet can still be constructed;
  // the refusal comes when it is framed.
  EXPECT_TRUE((Packet{1, Bytes(65535)}).fits());
  const Packet big{1, Bytes(65536)};
  EXPECT_FALSE(big.fits());
  EXPECT_THROW((void)Packet::build_vec(big), std::length_error);
  EXPECT_THROW((void)Packet::build_packets(big), std::length_error);
  EXPECT_THROW((void)Packet::build_packets_large(big), std::length_error);
  // The largest payload that fits states 0xFFFF.
  const Bytes f = Packet::build_vec(Packet{1, Bytes(65535)});
  EXPECT_EQ(f[1], 0xFF);
  EXPECT_EQ(f[2], 0xFF);
}

TEST(PacketDebug, Texts) {
  EXPECT_EQ((Packet{3, {}}).debug(), "Packet { id: 3, data: [] }");
  EXPECT_EQ((Packet{102, {1, 2, 3}}).debug(), "Packet { id: 102, data: [1, 2, 3] }");
  // Bytes print as decimal numbers, not as characters, including 0 and 255.
  EXPECT_EQ((Packet{1, {0, 255}}).debug(), "Packet { id: 1, data: [0, 255] }");
  EXPECT_EQ(fmt::format("{}", Packet{16, {}}), "Packet { id: 16, data: [] }");
  EXPECT_EQ(kestrin::packet::debug(Packet{200, {9}}), "Packet { id: 200, data: [9] }");
}

}  // namespace
