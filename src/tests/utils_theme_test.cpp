/*
 * Checks how the theme is decided without needing a desktop portal. Hand-built replies go straight
 * to theme_from_reply, and get_theme is given a reader function in place of the D-Bus call. Only
 * an unsigned 32-bit 2, directly in the reply's variant or one variant deeper, gives "light"; the
 * other shapes and failures tried here end in "dark".
 */
#include "utils/theme.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrin_configurator::get_theme;
using kestrin_configurator::utils::theme_from_reply;
using kestrin_configurator::utils::VariantPtr;

// The portal's reply: a tuple holding one variant.
VariantPtr reply_of(GVariant* value) { return VariantPtr(g_variant_ref_sink(g_variant_new("(v)", value))); }

TEST(Theme, MapsThePortalAnswer) {
  struct Case {
    const char* what;
    // A maker rather than a ready value: a new GVariant has a floating reference, which the tuple
    // built in reply_of takes over, so each case makes its own just before use.
    GVariant* (*make)();
    const char* want;
  };
  const Case cases[] = {
      {"prefer light", [] { return g_variant_new_uint32(2); }, "light"},
      {"prefer dark", [] { return g_variant_new_uint32(1); }, "dark"},
      {"no preference", [] { return g_variant_new_uint32(0); }, "dark"},
      {"unknown number", [] { return g_variant_new_uint32(7); }, "dark"},
      {"light, nested once more", [] { return g_variant_new_variant(g_variant_new_uint32(2)); }, "light"},
      {"dark, nested once more", [] { return g_variant_new_variant(g_variant_new_uint32(1)); }, "dark"},
      {"light, nested twice more", [] { return g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(2))); },
       "dark"},
      {"a text", [] { return g_variant_new_string("light"); }, "dark"},
      {"a signed 2", [] { return g_variant_new_int32(2); }, "dark"},
      {"a 64-bit 2", [] { return g_variant_new_uint64(2); }, "dark"},
  };
  for (const Case& c : cases) {
    VariantPtr reply = reply_of(c.make());
    EXPECT_EQ(theme_from_reply(reply.get()), c.want) << c.what;
  }
}

TEST(Theme, NoReplyOrAnUnexpectedShapeIsDark) {
  EXPECT_EQ(theme_from_reply(nullptr), "dark");
  // The number that means light, but without the tuple and variant around it: only the shape is
  // wrong.
  VariantPtr bare(g_variant_ref_sink(g_variant_new_uint32(2)));
  EXPECT_EQ(theme_from_reply(bare.get()), "dark");
}

TEST(Theme, CommandAsksForTheAppearanceColourScheme) {
  std::string asked;
  auto answer = get_theme([&](const char* ns, const char* key) {
    asked = std::string(ns) + "/" + key;
    return reply_of(g_variant_new_uint32(2));
  });
  EXPECT_EQ(answer, "light");
  EXPECT_EQ(asked, "org.freedesktop.appearance/color-scheme");
  // An empty pointer from the reader stands for a failed read.
  EXPECT_EQ(get_theme([](const char*, const char*) { return VariantPtr(); }), "dark");
}

TEST(Theme, NoSessionBusIsDark) {
  // A session bus address where nothing listens: the real portal read fails quietly.
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before setenv, which may invalidate the text old points to; afterwards old only tells
  // whether the variable was set at all.
  std::string saved = old != nullptr ? old : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrin-test-bus", 1);
  EXPECT_EQ(get_theme(), "dark");
  if (old != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
