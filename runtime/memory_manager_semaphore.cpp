#include "runtime/memory_pool.h"
#include "runtime/my_semaphore.h"

// Nothing waits on it before memory_manager_init or after the pool's teardown
// (see g_memory_manager), so it may be constructed at any point of static
// initialisation and destroyed at any point of static destruction.
mySemaphore memory_manager_semaphore("memory_manager_semaphore");
