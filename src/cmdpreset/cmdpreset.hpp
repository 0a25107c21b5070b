#pragma once
// kestrin_configurator::cmdpreset: the keyboard preset commands.
//
//   gen_preset_kb          (name, config) -> a new preset of the configuration's key settings
//   load_preset_kb         (config, preset) -> the configuration with the preset applied
//   save_preset_to_file    (preset) -> null; the user picks the file in a save dialog
//   load_preset_from_file  () -> the preset of the file the user picks, or null (cancelled)
//
// A file that cannot be written or read, or holds no preset, rejects with an "io" error.
//
// The first two are pure transformations: no device, no lock, no state. The file commands
// wait on a native dialog (on a worker) and then read or write the file.

#include "device_preset/device_preset.hpp"
#include "dispatcher/table.hpp"
#include "tallowmir/config.hpp"

namespace kestrin_configurator::cmdpreset {

/// A preset named `name` of `config`'s key settings and layers, for the device "Zendra".
device_preset::DevicePreset gen_preset_kb(std::string name, const tallowmir::config::Device& config);

/// `config` with the preset applied; only the 64 key records and the two layers change.
///
/// Key settings are taken when the preset holds exactly 64 key configs: each number keeps its
/// low 8 bits (300 becomes 44) and an absent `rt_enabled` counts as true; any other count
/// leaves every key as it was. Layer entries are taken by position: entry 0 replaces the
/// normal layer and entry 1 the Fn layer, each only when it holds exactly 64 values; later
/// entries are ignored. The preset's id, name and device part are not looked at.
tallowmir::config::Device load_preset_kb(tallowmir::config::Device config, const device_preset::DevicePreset& preset);

/// Adds the four preset commands to the command table.
void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmdpreset
