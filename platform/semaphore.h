// Counting semaphores, named or private.
//
// Stands in for CreateSemaphoreA and ReleaseSemaphore. A non-empty name gives
// one object per name in this process: creating a name that exists opens the
// existing object (its counts stay as they are) and leaves
// err::already_exists as the last error. Wait with handles.h.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

// Creates (or opens, see above) a semaphore holding `initial` of at most
// `maximum` permits. Returns null with err::invalid_parameter when
// 0 <= initial <= maximum and maximum >= 1 do not hold, or with
// err::invalid_handle when the name belongs to an object of another kind.
handle create_semaphore(std::int32_t initial, std::int32_t maximum, const char* name);

// Adds `count` permits and wakes waiters. Fails, changing nothing, with
// err::too_many_posts when the count would exceed the maximum, with
// err::invalid_parameter for count < 1, and with err::invalid_handle for a
// handle that is not a semaphore. `previous`, when not null, receives the
// count before the release.
bool release_semaphore(handle h, std::int32_t count, std::int32_t* previous);

}  // namespace platform
