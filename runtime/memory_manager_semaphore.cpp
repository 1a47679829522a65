#include "runtime/memory_pool.h"
#include "runtime/my_semaphore.h"
#include "runtime/static_init_order.h"

// Nothing waits on it before memory_manager_init or after the pool's teardown
// (see g_memory_manager); it takes its place among the program's static
// objects all the same.
KV_STATIC_RANK(KV_RANK_MEMORY_MANAGER_SEMAPHORE) mySemaphore memory_manager_semaphore("memory_manager_semaphore");
