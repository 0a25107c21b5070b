/*
 * Checks how a keyboard report collects key codes and how it is turned into six bytes and back.
 * Reports are built by pressing codes in order or by `KbReport::from` on six bytes, and both ways
 * must agree. Each is then compared through its slots, its modifier bits and the lists derived
 * from them. Those lists put modifiers first, so the order of pressing survives only among the
 * ordinary keys.
 */
#include "kestrin/kbreport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestrin::kbreport::KbReport;
using kestrin::keycode::KeyCode;
using Six = std::array<std::uint8_t, 6>;
using K = KeyCode;

// The order of `codes` matters: slots fill in that order, and once six are taken a further
// distinct key is dropped.
KbReport press_all(std::initializer_list<KeyCode> codes) {
  KbReport r;
  for (const KeyCode c : codes) r.pressed(c);
  return r;
}

TEST(SixKeyReport, AddingCodes) {
  // `list` holds every key of the report and can reach 14 entries, eight modifiers and six slots;
  // `bytes` keeps only the first six of them.
  struct Case {
    const char* name;
    KbReport report;
    Six slots;
    std::uint8_t modifier;
    std::vector<KeyCode> list;
    Six bytes;
  };
  // Modifier code 0xE0 + n sets bit n, so LCtrl and RGui give 0x01 + 0x80 = 0x81. In the worked
  // example A takes slot 4, LShift sets 0x02, the second A and the two codes None and
  // ErrorRollOver change nothing, and B takes slot 5. In the row with 0x37, five modifiers leave
  // one byte, so A is kept and B is lost from the six bytes though still in its slot.
  const std::vector<Case> cases = {
      {"empty and error codes change nothing",
       press_all({K::None, K::ErrorRollOver, K::PostFail, K::ErrorUndefined}),
       {},
       0,
       {},
       {}},
      {"worked example",
       press_all({K::A, K::LShift, K::A, K::None, K::ErrorRollOver, K::B}),
       {4, 5, 0, 0, 0, 0},
       0x02,
       {K::LShift, K::A, K::B},
       {0xE1, 0x04, 0x05, 0, 0, 0}},
      {"modifiers come in bit order",
       press_all({K::RGui, K::LCtrl, K::Z}),
       {0x1D, 0, 0, 0, 0, 0},
       0x81,
       {K::LCtrl, K::RGui, K::Z},
       {0xE0, 0xE7, 0x1D, 0, 0, 0}},
      {"a modifier twice sets one bit", press_all({K::LAlt, K::LAlt}), {}, 0x04, {K::LAlt}, {0xE2, 0, 0, 0, 0, 0}},
      {"a seventh distinct key is dropped",
       press_all({K::A, K::B, K::C, K::D, K::E, K::F, K::G}),
       {4, 5, 6, 7, 8, 9},
       0,
       {K::A, K::B, K::C, K::D, K::E, K::F},
       {4, 5, 6, 7, 8, 9}},
      {"a repeat of a present key with full slots changes nothing",
       press_all({K::A, K::B, K::C, K::D, K::E, K::F, K::A}),
       {4, 5, 6, 7, 8, 9},
       0,
       {K::A, K::B, K::C, K::D, K::E, K::F},
       {4, 5, 6, 7, 8, 9}},
      {"modifiers beside full slots",
       press_all({K::LCtrl, K::LShift, K::LAlt, K::LGui, K::RCtrl, K::RShift, K::RAlt, K::RGui, K::A, K::B, K::C, K::D,
                  K::E, K::F}),
       {4, 5, 6, 7, 8, 9},
       0xFF,
       {K::LCtrl, K::LShift, K::LAlt, K::LGui, K::RCtrl, K::RShift, K::RAlt, K::RGui, K::A, K::B, K::C, K::D, K::E,
        K::F},
       {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5}},
      {"slot codes are lost before modifiers",
       press_all({K::A, K::B, K::LCtrl, K::RCtrl, K::LShift, K::RShift, K::LAlt}),
       {4, 5, 0, 0, 0, 0},
       0x37,
       {K::LCtrl, K::LShift, K::LAlt, K::RCtrl, K::RShift, K::A, K::B},
       {0xE0, 0xE1, 0xE2, 0xE4, 0xE5, 0x04}},
      {"a media key takes a slot",
       press_all({K::MediaCalc, K::LGui}),
       {0xFB, 0, 0, 0, 0, 0},
       0x08,
       {K::LGui, K::MediaCalc},
       {0xE3, 0xFB, 0, 0, 0, 0}},
      {"VolUp is an ordinary key", press_all({K::VolUp}), {0x80, 0, 0, 0, 0, 0}, 0, {K::VolUp}, {0x80, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report.slots(), c.slots);
    EXPECT_EQ(c.report.modifier(), c.modifier);
    EXPECT_EQ(c.report.to_vec(), c.list);
    EXPECT_EQ(c.report.to_bytes(), c.bytes);
    // The expected codes come from the expected bytes, place by place, so `to_codes` must cut off
    // at six exactly as `to_bytes` does.
    std::array<KeyCode, 6> codes{};
    for (std::size_t i = 0; i < 6; ++i) codes[i] = kestrin::keycode::from(c.bytes[i]);
    EXPECT_EQ(c.report.to_codes(), codes);
    // The six-byte form read back gives the same forms again.
    const KbReport back = KbReport::from(c.report.to_bytes());
    // Only the bytes are compared, since keys cut from them cannot come back: the row with eight
    // modifiers and six keys returns with six modifiers and no slots.
    EXPECT_EQ(back.to_bytes(), c.bytes);
  }
}

TEST(SixKeyReport, FromSixBytes) {
  struct Case {
    Six in;
    Six slots;
    std::uint8_t modifier;
    Six bytes;
  };
  // Modifiers are recognised at any place, and repeats and zeros take no slot. In the first row
  // 0xB0 is dropped, 4 and 5 fill two slots, and 0xE2 sets bit 2, which is 0x04. In the third row
  // all six bytes are dropped, leaving an empty report.
  const Case cases[] = {
      {{0xB0, 0x04, 0x00, 0x05, 0x04, 0xE2}, {4, 5, 0, 0, 0, 0}, 0x04, {0xE2, 0x04, 0x05, 0, 0, 0}},
      {{0x04, 0xE1, 0x04, 0x00, 0x01, 0x05}, {4, 5, 0, 0, 0, 0}, 0x02, {0xE1, 0x04, 0x05, 0, 0, 0}},
      {{0xFF, 0xFC, 0xA5, 0xDF, 0x02, 0x03}, {}, 0, {}},
      {{0xE7, 0xE0, 0x1D, 0, 0, 0}, {0x1D, 0, 0, 0, 0, 0}, 0x81, {0xE0, 0xE7, 0x1D, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const KbReport r = KbReport::from(c.in);
    EXPECT_EQ(r.slots(), c.slots);
    EXPECT_EQ(r.modifier(), c.modifier);
    EXPECT_EQ(r.to_bytes(), c.bytes);
  }
  // The same sequence as the worked example, given as bytes: reading them must equal pressing the
  // codes one by one.
  EXPECT_EQ(KbReport::from({4, 0xE1, 4, 0, 1, 5}), press_all({K::A, K::LShift, K::A, K::None, K::ErrorRollOver, K::B}));
}

}  // namespace
