#pragma once
// The log texts of every connection: a family's connect command and the connection of a
// listed device write the same lines.

#include <string_view>

namespace kestrin_configurator::devices {

/// info, when a family's connect command starts.
inline constexpr std::string_view kConnecting = "开始连接!";
/// info, when a device has been opened for a slot.
inline constexpr std::string_view kConnected = "连接到设备";
/// warn, when nothing could be opened (or a listed device's name selects no slot).
inline constexpr std::string_view kConnectFailed = "连接失败，无法找到设备";

}  // namespace kestrin_configurator::devices
