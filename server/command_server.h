// The command server: listens for the simulator, gives every connection a
// thread, and turns the simulator's messages into calls of the one
// controller.
//
// start_server runs once per process; server_cleanup frees what it made once
// the server's threads have ended (run_server, startup.h, sees to both).
// Every use of the controller holds "execSemaphore". The server's locks:
// server/server_locks.h.
#pragma once

#include <cstdint>
#include <list>

#include "platform/thread_annotations.h"
#include "server/message.h"
#include "server/server_locks.h"
#include "server/thread_stacks.h"

class Controller_Server;
class myThread;
class ThreadContext;

inline constexpr std::uint32_t CMD_END_CONVERSATION = 4;
inline constexpr std::uint32_t CMD_RUN_STEP = 5;
inline constexpr std::uint32_t CMD_SET_OPERATOR_COMMAND = 15;
inline constexpr std::uint32_t REPLY_STEP_DONE = 25;

// Where the server listens and how fast its threads poll. The program uses
// the defaults; tests pick a free loopback port and shorter waits.
struct server_settings {
    std::uint16_t port = 1230;
    std::uint32_t address = 0;  // INADDR_ANY, host byte order
    std::uint32_t accept_retry_pause_ms = 100;
    std::uint32_t status_report_period_ms = 10000;
    // How long a shutdown lets a running step wait for its simulator before
    // it ends that step's connection. With the main thread's 1 s poll and
    // its 3 s final pause, a signalled program still ends within 10 s.
    std::uint32_t shutdown_step_grace_ms = 4000;
    // How long a send to a client may make no progress before that
    // connection ends: a peer that does not read must not hold the lock
    // every step takes.
    std::uint32_t client_send_timeout_ms = 10000;
    // How long a new connection's thread waits for its peer's name before it
    // serves the connection: a name that comes within it is logged before
    // anything the connection does. The rest of the lookup's bound runs
    // beside the connection's steps (client_naming.h).
    std::uint32_t name_head_start_ms = 100;
};
extern server_settings g_server_settings;

extern ThreadContext* g_main_thread_context;
extern ThreadContext* g_accept_context;
extern std::list<ThreadContext*> g_client_contexts KV_GUARDED_BY(g_client_list_lock);
extern std::list<myThread*> g_client_threads KV_GUARDED_BY(g_client_list_lock);
extern myThread* g_accept_thread;

// Returns once the accept thread has begun its start-up.
void start_server();
// Whether the accept thread has taken the port (and opened the logs). A
// shutdown that comes before ends its start-up without taking it.
bool server_took_its_port();
// Waits at most `ms` for the accept thread's end, which comes only once the
// shutdown flag is raised; true once it has ended. The thread that ran
// start_server.
bool accept_thread_ended_within(std::uint32_t ms);
std::uint32_t accept_loop(void* mainThreadContext);
std::uint32_t client_thread_proc(void* clientContext);
// The controller's step, then REPLY_STEP_DONE on the controller's socket.
void do_step_and_notify(Controller_Server* controller);
// The controller's setOperatorCommand, then REPLY_STEP_DONE.
void set_command_and_notify(Controller_Server* controller, std::uint32_t command);
// Ends the connections of client threads that wait for their next message,
// so that they see the shutdown flag; a thread busy with a message keeps its
// connection until it is done. Called once the flag is set.
void shut_down_client_connections();
// Ends the connection of each client thread that is handling a message, so
// that a step waiting on its simulator fails as on a closed peer; each such
// connection once. For a shutdown whose running step has had its grace.
void shut_down_busy_client_connections();
// Raises the shutdown flag, so that no new step begins, then waits for
// "execSemaphore" (a running step finishes first) and deletes the
// controller. A step still running after shutdown_step_grace_ms has its
// connection ended, so that one waiting on a silent simulator fails as on a
// closed peer. Before start_server has made the semaphore, or once
// server_cleanup has freed it, it raises the flag alone. The flag is thus
// raised before the controller is gone: whoever ends after it (a client
// thread, this shutdown) deletes the controller under "execSemaphore".
void delete_controller_and_raise_shutdown() KV_EXCLUDES(g_semaphore_lifetime);
// Called last before the process ends, which does not wait for the accept
// thread: an end of that thread already under way is finished first, and an
// accept that returns later leaves the thread waiting for good, touching
// nothing (the static objects its end would write to are being destroyed).
void park_accept_thread_for_exit() KV_EXCLUDES(g_accept_work);
// Frees what the server made. Called once g_running_threads is down to the
// accept thread's own count, with the accept thread held: while
// g_accept_work is held, the accept thread waits in its accept (or has ended,
// its listening socket closed and logged).
void server_cleanup() KV_REQUIRES(g_accept_work);
// A periodic report of the clients of `context` into "server.log"; nothing
// starts it.
std::uint32_t status_report_thread(void* context);
