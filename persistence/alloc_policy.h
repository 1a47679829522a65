// What the persisted forms do with the thread's allocation policy
// (runtime/thread_alloc_policy.h).
//
// A list load may ask for pool chunks for the segments it is about to create;
// every serialize body first drops such a request, so that it reaches no
// allocation inside a nested object. Call clear_pool_request() at the top of
// every serialize body, save and load alike.
#pragma once

#include "runtime/thread_alloc_policy.h"

namespace persistence {

inline void clear_pool_request() noexcept {
    t_alloc_policy.pool_request = 0;
    t_alloc_policy.keep_pool_request = 0;
}

}  // namespace persistence
