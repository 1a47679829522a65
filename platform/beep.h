// An audible signal.
//
// Stands in for Beep. The sound itself is whatever the installed sound hook
// makes (the console display installs one while its screen is open); without
// a hook, a BEL goes to standard output when that is a terminal, and nothing
// is heard otherwise. Either way the call returns after `duration_ms`, as a
// tone of that length would.
#pragma once

#include <cstdint>

namespace platform {

void beep(std::uint32_t frequency_hz, std::uint32_t duration_ms);

// Null restores the default.
void set_beep_sound(void (*sound)());

}  // namespace platform
