// The device-list entry: its JSON form and the strict reader of the `deviceInfo` argument.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device_info_serdi.hpp"
#include "kestrin/record/json.hpp"

namespace {

using kestrin_configurator::device::DeviceInfoExtened;
using kestrin_configurator::device::DeviceInfoSerdi;
using kestrin_configurator::device::read_device_info;
using Json = nlohmann::ordered_json;

// The path "/dev/hidraw3" as the list writes it: one number for each byte, 47 being the slash.
const char* const kHidraw3 = R"([47,100,101,118,47,104,105,100,114,97,119,51])";

// The serial number comes from the scan result and not from the device record, whose own text must
// not appear. A missing serial is written as null and an empty one as "", and the two must stay
// distinct. The last case shows the defaults of an empty record, with interface -1 and an empty
// array as path.
TEST(DevicesInfo, JsonFormFromScanResult) {
  hid::DeviceRecord r;
  r.path = "/dev/hidraw3";
  r.vendor_id = 0x5D3E;
  r.product_id = 0xFE07;
  r.interface_number = 0;
  r.serial_number = "ignored: the scan result decides";
  r.product_string = "Kestrin";

  struct Case {
    DeviceInfoExtened in;
    std::string json;
  };
  hid::DeviceRecord kb = r;
  kb.product_id = 0xFB01;
  kb.interface_number = -1;
  const Case cases[] = {
      {{"Kestrin", "0.1.1", std::nullopt, r},
       std::string(R"({"path":)") + kHidraw3 +
           R"(,"vendor_id":23870,"product_id":65031,"interface_number":0,"device_name":"Kestrin",)"
           R"("firmware_version":"0.1.1","serial_number":null})"},
      {{"Zendra", "0.2.0", std::string(), kb},
       std::string(R"({"path":)") + kHidraw3 +
           R"(,"vendor_id":23870,"product_id":64257,"interface_number":-1,"device_name":"Zendra",)"
           R"("firmware_version":"0.2.0","serial_number":""})"},
      {{"", "", std::nullopt, hid::DeviceRecord{}},
       R"({"path":[],"vendor_id":0,"product_id":0,"interface_number":-1,"device_name":"","firmware_version":"",)"
       R"("serial_number":null})"},
  };
  for (const auto& c : cases) {
    const DeviceInfoSerdi entry = DeviceInfoSerdi::from(c.in);
    EXPECT_EQ(kestrin::record::to_json(entry).dump(), c.json);
    // What the list writes, connect_device reads back unchanged.
    auto back = read_device_info(kestrin::record::to_json(entry));
    // The assertion comes first because the next line dereferences the result, which holds no
    // entry after an error.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, entry);
  }
}

// A path is bytes and need not be valid UTF-8, which a JSON string would require; written as
// numbers, it survives the round trip. Bytes above 127 must come out unsigned, so 0xFF is 255 and
// not -1.
TEST(DevicesInfo, PathBytesAreKeptExactly) {
  DeviceInfoSerdi e;
  // The length is given explicitly: five characters of "/dev/" and three escaped bytes.
  e.path.bytes = std::string("/dev/\xff\x80\x01", 8);
  EXPECT_EQ(kestrin::record::to_json(e)["path"].dump(), "[47,100,101,118,47,255,128,1]");
  auto back = read_device_info(kestrin::record::to_json(e));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->path.bytes, e.path.bytes);
}

// An object may leave out serial_number, which reads the same as null, and may hold its members in
// any order. The array form goes by position instead, so it needs all seven elements, with null
// standing for a missing serial. In both forms the path may be a string or an array of byte
// values, and an empty path is accepted: connect_device takes it as a request to search by serial
// number or ids.
TEST(DevicesInfo, ReaderAcceptsObjectAndArrayForms) {
  struct Case {
    std::string json;
    std::string path;
    std::optional<std::string> serial;
  };
  // Every case carries these same values, so the loop can check them with constants and the table
  // lists only the path and serial number that vary.
  const std::string tail =
      R"("vendor_id":23870,"product_id":65047,"interface_number":2,"device_name":"Kestrin SE v2","firmware_version":"0.1.1")";
  const Case cases[] = {
      {std::string(R"({"path":)") + kHidraw3 + "," + tail + "}", "/dev/hidraw3", std::nullopt},
      {R"({"path":"/dev/hidraw3",)" + tail + "}", "/dev/hidraw3", std::nullopt},
      {R"({"path":"",)" + tail + R"(,"serial_number":null})", "", std::nullopt},
      {R"({"path":[],)" + tail + R"(,"serial_number":"SN 1"})", "", "SN 1"},
      // Members in another order, unknown members skipped whatever their value.
      {R"({"serial_number":"","extra":{"x":[1,2]},"firmware_version":"0.1.1","device_name":"Kestrin SE v2",)"
       R"("interface_number":2,"product_id":65047,"vendor_id":23870,"path":"a"})",
       "a", ""},
      {R"(["/dev/hidraw3",23870,65047,2,"Kestrin SE v2","0.1.1",null])", "/dev/hidraw3", std::nullopt},
      {R"([[97,98],23870,65047,2,"Kestrin SE v2","0.1.1","S"])", "ab", "S"},
  };
  for (const auto& c : cases) {
    auto r = read_device_info(Json::parse(c.json));
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(r->path.bytes, c.path) << c.json;
    EXPECT_EQ(r->vendor_id, 23870) << c.json;
    EXPECT_EQ(r->product_id, 65047) << c.json;
    EXPECT_EQ(r->interface_number, 2) << c.json;
    EXPECT_EQ(r->device_name, "Kestrin SE v2") << c.json;
    EXPECT_EQ(r->serial_number, c.serial) << c.json;
  }
}

// Complaints are compared as whole texts, because the command table passes them on inside its
// "invalid args" answers. Each case is meant to have one fault, except those on missing fields,
// where several may be absent and the first in field order is named: with only the version and
// path given, that is vendor_id.
TEST(DevicesInfo, ReaderComplaints) {
  // Valid members to fill up an object, so that the fault under test is the one reported.
  const std::string ids = R"("vendor_id":1,"product_id":2,"interface_number":3)";
  const std::string texts = R"("device_name":"n","firmware_version":"v")";
  struct Case {
    std::string json;
    std::string complaint;
  };
  // The numeric cases sit just outside the ranges: 256 for a byte, 65536 for u16, and 2147483648
  // and -2147483649 for i32. A nul byte is refused wherever it stands, and its position counts
  // from 0: [47,0,48] gives 1. A number with a fraction part is refused by its type, even when its
  // value is whole, as 47.0 is.
  const Case cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct DeviceInfoSerdi)"},
      {"null", "invalid type: null, expected struct DeviceInfoSerdi"},
      {"7", "invalid type: integer `7`, expected struct DeviceInfoSerdi"},
      {"true", "invalid type: boolean `true`, expected struct DeviceInfoSerdi"},
      {"{}", "missing field `path`"},
      // The first missing field in field order is named, wherever the others stand.
      {R"({"firmware_version":"v","path":"p"})", "missing field `vendor_id`"},
      {R"({"path":"p",)" + ids + R"(,"firmware_version":"v"})", "missing field `device_name`"},
      {R"({"path":"p",)" + ids + R"(,"device_name":"n"})", "missing field `firmware_version`"},
      {R"(["p",1,2,3,"n","v"])", "invalid length 6, expected struct DeviceInfoSerdi with 7 elements"},
      {"[]", "invalid length 0, expected struct DeviceInfoSerdi with 7 elements"},
      {R"(["p",1,2,3,"n","v",null,null])", "invalid length 8, expected fewer elements in array"},
      {R"({"path":[47,0,48],)" + ids + "," + texts + "}", "nul byte found in provided data at position: 1"},
      {R"({"path":"ab\u0000",)" + ids + "," + texts + "}", "nul byte found in provided data at position: 2"},
      {R"({"path":[0],)" + ids + "," + texts + "}", "nul byte found in provided data at position: 0"},
      {R"({"path":[47,256],)" + ids + "," + texts + "}", "invalid value: integer `256`, expected u8"},
      {R"({"path":[-1],)" + ids + "," + texts + "}", "invalid value: integer `-1`, expected u8"},
      {R"({"path":[47.0],)" + ids + "," + texts + "}", "invalid type: floating point `47.0`, expected u8"},
      {R"({"path":["a"],)" + ids + "," + texts + "}", R"(invalid type: string "a", expected u8)"},
      {R"({"path":5,)" + ids + "," + texts + "}", "invalid type: integer `5`, expected a byte array or a string"},
      {R"({"path":null,)" + ids + "," + texts + "}", "invalid type: null, expected a byte array or a string"},
      {R"({"path":"p","vendor_id":65536,"product_id":2,"interface_number":3,)" + texts + "}",
       "invalid value: integer `65536`, expected u16"},
      {R"({"path":"p","vendor_id":1,"product_id":-2,"interface_number":3,)" + texts + "}",
       "invalid value: integer `-2`, expected u16"},
      {R"({"path":"p","vendor_id":1,"product_id":2,"interface_number":2147483648,)" + texts + "}",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"path":"p","vendor_id":1,"product_id":2,"interface_number":-2147483649,)" + texts + "}",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"path":"p",)" + ids + R"(,"device_name":1,"firmware_version":"v"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"path":"p",)" + ids + "," + texts + R"(,"serial_number":false})",
       "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_device_info(Json::parse(c.json));
    // A case that is wrongly accepted stops the test here, since a successful result has no error
    // to read below.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.complaint) << c.json;
  }
}

// The counterpart of the range complaints above: 65535 and -2147483648 are the last values inside,
// while 65536 and -2147483649 are refused. Empty texts for the name and version are accepted too,
// since only an absent field is an error.
TEST(DevicesInfo, ExtremesOfTheNumbersAreRead) {
  auto r = read_device_info(Json::parse(
      R"({"path":"p","vendor_id":65535,"product_id":0,"interface_number":-2147483648,"device_name":"","firmware_version":""})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->vendor_id, 65535);
  EXPECT_EQ(r->interface_number, -2147483648);
}

// This check has to work on the text itself. Once parsed into a Json object, a repeated key has
// been merged into a single member and the repetition can no longer be seen.
TEST(DevicesInfo, RepeatedKeyInATextIsRefused) {
  auto r = kestrin::record::from_json_text<DeviceInfoSerdi>(
      R"({"path":"a","path":"b","vendor_id":1,"product_id":2,"interface_number":3,"device_name":"n","firmware_version":"v"})");
  ASSERT_FALSE(r);
  // Only the beginning is compared, so the message may go on after the field name.
  EXPECT_EQ(r.error().rfind("duplicate field `path`", 0), 0u) << r.error();
}

}  // namespace
