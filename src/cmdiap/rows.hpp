#pragma once
// The bootloader upload's rows of the command table:
//
//   connect_iap   sync        `iapDevice`                  null   (device_not_found)
//   iap_start     sync        `iapDevice`, `data` (bytes)  the image length, 0 if refused
//   iap_flush     own thread  `app`, `iapDevice`           null, after its last "iap_process"
//
// iap_flush runs its upload loop on a thread of its own while it holds the bootloader
// slot, so the main thread stays free; each step's "iap_process" event ([done, phase])
// and then the answer leave through the application's one ordered channel.

#include "dispatcher/table.hpp"

namespace kestrin_configurator::cmdiap {

void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmdiap
