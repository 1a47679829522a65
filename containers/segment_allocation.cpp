/*
 * Hands out the thread's own policy by reference, so writes persist.
 */
#include "containers/segment_allocation.h"

namespace linked_list {

thread_alloc_policy& segment_alloc_policy() noexcept { return t_alloc_policy; }

}  // namespace linked_list
