// Where the requests of the 3-key keypad are, for the diagnostic lines of an unexpected
// reply: one line per request, so that the line names the request that got it.
#include "kestrin3k/kestrin.hpp"

namespace kestrin3k::kestrin::detail {

using ::kestrin::SourceLocation;

const ::keypad::driver::Sites Family::sites{
    .get_device_name = SourceLocation::current(),
    .get_firmware_version = SourceLocation::current(),
    .get_status = SourceLocation::current(),
    .get_debug_value = SourceLocation::current(),
    .set_key_config = SourceLocation::current(),
    .set_light_config = SourceLocation::current(),
    .save_key_config = SourceLocation::current(),
    .save_light_config = SourceLocation::current(),
    .clear_key_config = SourceLocation::current(),
    .clear_light_config = SourceLocation::current(),
    .clear_hall_config = SourceLocation::current(),
    .calibration_key = SourceLocation::current(),
    .erase_firmware = SourceLocation::current(),
    .reset_device = SourceLocation::current(),
};

}  // namespace kestrin3k::kestrin::detail
