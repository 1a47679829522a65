/*
 * Defines the thread-local block that current_alloc_policy() hands out by reference.
 */
#include "runtime/thread_alloc_policy.h"

constinit thread_local thread_alloc_policy t_alloc_policy{};
