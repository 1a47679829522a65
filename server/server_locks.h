// The server's own locks and what each guards; their place in the program's
// lock order is in runtime/lock_order.h. The locks outlive every thread that
// uses them; "coutSemaphore" and "execSemaphore" are made by start_server and
// freed by server_cleanup.
#pragma once

#include "platform/thread_annotations.h"
#include "runtime/annotated_mutex.h"
#include "runtime/my_semaphore.h"

// Held by the accept thread whenever it is not waiting in its accept: during
// its start-up, from an accept's return until the new client thread is
// counted, and on its way out. Whoever holds it knows that the accept thread
// uses none of the server's contexts and semaphores meanwhile, writes no log
// and starts no client thread.
extern annotated_mutex g_accept_work;

// Held while "coutSemaphore" and "execSemaphore" are made and freed, and by
// a shutdown for as long as it uses "execSemaphore", which therefore stays
// alive until that shutdown is done with it.
extern annotated_mutex g_semaphore_lifetime KV_ACQUIRED_AFTER(g_accept_work);

// Every use of the controller slot and every call into the controller.
extern mySemaphore* execSemaphore KV_GUARDED_BY(g_semaphore_lifetime) KV_ACQUIRED_AFTER(g_semaphore_lifetime);
// The server's console lines and the lines of "server.log" that belong
// together.
extern mySemaphore* coutSemaphore KV_GUARDED_BY(g_semaphore_lifetime);

// The client lists (g_client_contexts, g_client_threads, the accept
// context's `clients`), the sockets of the client contexts as the shutdown
// and the cleanup see them, and the clients' names with the lines that
// settle them (client_naming.h).
extern annotated_mutex g_client_list_lock KV_ACQUIRED_AFTER(g_semaphore_lifetime);
