#include "server/command_server.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "runtime/console_report.h"
#include "runtime/my_event.h"
#include "runtime/my_exception.h"
#include "runtime/my_semaphore.h"
#include "runtime/my_thread.h"
#include "runtime/static_init_order.h"
#include "server/accept_failures.h"
#include "server/client_naming.h"
#include "server/controller_server.h"
#include "server/curses_memory.h"
#include "server/my_host_info.h"
#include "server/my_socket.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/thread_context.h"
#include "server/winsock.h"

server_settings g_server_settings;
annotated_mutex g_accept_work;
annotated_mutex g_semaphore_lifetime;
annotated_mutex g_client_list_lock;
mySemaphore* coutSemaphore = nullptr;
mySemaphore* execSemaphore = nullptr;
ThreadContext* g_main_thread_context = nullptr;
ThreadContext* g_accept_context = nullptr;
KV_STATIC_RANK(KV_RANK_CLIENT_CONTEXTS) std::list<ThreadContext*> g_client_contexts;
KV_STATIC_RANK(KV_RANK_CLIENT_THREADS) std::list<myThread*> g_client_threads;
myThread* g_accept_thread = nullptr;

namespace {

std::atomic<bool> g_server_started{false};
// Set once the accept thread holds g_accept_work for its start-up: the
// server is not started before.
std::atomic<bool> g_accept_thread_began{false};
// Set for good, under g_accept_work, once the process is about to end.
std::atomic<bool> g_accept_thread_parked{false};
// Set once the accept thread listens and has opened the logs.
std::atomic<bool> g_port_taken{false};

// How often a client thread that waits for its next message looks whether
// its name is due.
constexpr std::uint32_t k_name_look_ms = 50;

// The accept thread's end once the process is ending: it must not destroy
// its sockets, whose destructors write into the log that the exit is
// destroying meanwhile, so it waits here until the process is gone.
[[noreturn]] void park_accept_thread(myTcpSocket* connection) {
    // Kept, not lost: the connection that came too late stays open, and
    // reachable, until the process is gone.
    static std::atomic<myTcpSocket*> kept{nullptr};
    kept = connection;
    for (;;) g_accept_thread_parked.wait(true);
}

// Failures of the listening socket itself (not a socket, not listening,
// WinSock not started): it cannot accept again, and the server shuts down.
// Anything else concerns one connection or a passing shortage (a connection
// that went away while queued, no descriptors or memory, a network error
// handed on from the new connection): it is reported and the accept retried.
bool is_persistent_accept_failure(std::uint32_t code) {
    return code == platform::wsa::enotsock || code == platform::wsa::einval || code == platform::wsa::efault ||
           code == platform::wsa::notinitialised;
}

// The server's progress on the console (console_report.h); each line is
// logged in its own words.
void console_line(const report_text& text) { console_progress(text + "\n"); }
void log_line(const report_text& text) { g_server_log << text << std::endl; }

void settle_every_name() KV_REQUIRES(g_client_list_lock) {
    for (ThreadContext* context : g_client_contexts) {
        if (context->naming != nullptr) context->name = context->naming->settle();
    }
}

// The client's name as the server's lines give it. Whoever names a client
// first settles its name, giving its lookup up if it is still under way, so
// that the client's "connected" line comes before every line that names it.
// Once the shutdown has begun, whoever names a client settles every name:
// no name, and no lookup given up, comes after the lines that close the log.
std::string settled_name(ThreadContext& c) KV_REQUIRES(g_client_list_lock) {
    if (g_shutdown_requested != 0) settle_every_name();
    if (c.naming != nullptr) c.name = c.naming->settle();
    return c.name;
}

// Whoever begins the shutdown settles every name before its first line.
void settle_names_for_the_shutdown() {
    annotated_lock lock(g_client_list_lock);
    settle_every_name();
}

std::string client_name(ThreadContext& c) {
    annotated_lock lock(g_client_list_lock);
    return settled_name(c);
}

// A connection that the server cannot serve or go on serving: the failure is
// reported on the console and logged with the client's name. Memory may have
// run out: whatever cannot be written is dropped.
void report_dropped_client(const std::string& name, const myException& failure) noexcept {
    try {
        failure.report(report_logging::by_caller);
        log_line("==> The client [" + outside(name) + "] is dropped: " + failure.message);
    } catch (...) {
    }
}

void report_dropped_client(ThreadContext& c, const myException& failure) noexcept {
    std::string name;
    try {
        name = client_name(c);
    } catch (...) {
    }
    report_dropped_client(name, failure);
}

// Fills an empty controller slot; `exec` is the "execSemaphore" its caller
// holds.
void ensure_controller(std::atomic<Controller_Server*>& slot, [[maybe_unused]] mySemaphore& exec) KV_REQUIRES(exec) {
    if (slot.load() != nullptr || g_controller_factory == nullptr) return;
    g_controller_factory();
    if (Controller_Server* controller = slot.load()) controller->restart();
}

// A server that could not give its first connection a thread and memory for
// its steps would serve nothing: it ends as a start without memory does. The
// start tries a thread before it takes the port, ahead of the lookup's
// worker and the first controller, and asks for the memory after the
// controller, when a console that holds the memory gives it back first.
//
// The thread is held while the start looks its own host up, so that the
// lookup's worker takes a stack of its own rather than this one's, whenever
// each of them ends; then it ends, and its stack waits, free, for the first
// connection's thread. Which stacks are mapped when the console checks its
// room is thus the same in every run.
class thread_to_serve {
public:
    // Throws myException when the thread cannot be made.
    thread_to_serve() : thread(hold, &released) {
        thread.setStackSize(client_thread_stack_size);
        thread.start();
    }
    ~thread_to_serve() {
        released = true;
        released.notify_one();
        try {
            thread.waitForRelease();
        } catch (...) {
        }
    }
    thread_to_serve(const thread_to_serve&) = delete;
    thread_to_serve& operator=(const thread_to_serve&) = delete;

private:
    static std::uint32_t hold(void* raw) {
        static_cast<std::atomic<bool>*>(raw)->wait(false);
        return 0;
    }

    std::atomic<bool> released{false};
    myThread thread;
};

void ensure_memory_to_serve() {
    if (platform::memory_to_spare(memory_for_a_connection())) return;
    {
        annotated_lock curses(g_curses_lock);
        if (g_give_up_console != nullptr) g_give_up_console(console_loss::memory);
    }
    if (platform::memory_to_spare(memory_for_a_connection())) return;
    throw out_of_memory_failure();
}

// The key thread calls into the controller it finds in the slot only while it
// holds "net_exist_semaphore": emptied under that semaphore, the slot lets no
// redraw run into the controller's destruction (whose own use of the
// semaphore comes too late for that, after the derived part has gone).
// `exec` is the "execSemaphore" its caller holds.
void delete_controller(std::atomic<Controller_Server*>& slot, [[maybe_unused]] mySemaphore& exec) KV_REQUIRES(exec) {
    std::optional<mySemaphoreGuard> exists;
    if (net_exist_semaphore != nullptr) exists.emplace(*net_exist_semaphore);
    Controller_Server* controller = slot.exchange(nullptr);
    exists.reset();
    delete controller;
}

void send_step_done(Controller_Server* controller) {
    const std::uint8_t done = 0;
    send_message(REPLY_STEP_DONE, std::span(&done, 1), *controller->socket);
}

// Frees the contexts and thread objects of client threads that have ended.
// Accept thread only.
void reap_finished_clients() {
    annotated_lock lock(g_client_list_lock);
    auto context = g_client_contexts.begin();
    auto thread = g_client_threads.begin();
    while (context != g_client_contexts.end() && thread != g_client_threads.end()) {
        if ((*thread)->getExitCode() == platform::still_active) {
            ++context;
            ++thread;
            continue;
        }
        if (g_accept_context != nullptr) g_accept_context->clients.remove(*context);
        delete *context;
        delete *thread;
        context = g_client_contexts.erase(context);
        thread = g_client_threads.erase(thread);
    }
}

// Whether a client's connection is open: its end will free a descriptor.
bool a_client_is_connected() {
    annotated_lock lock(g_client_list_lock);
    return std::any_of(g_client_contexts.begin(), g_client_contexts.end(),
                       [](const ThreadContext* context) { return context->socket != nullptr; });
}

// Dispatches one message. True when the client thread is to end.
bool handle_message(ThreadContext& c, const Message& msg) KV_REQUIRES(*c.execSemaphore) {
    std::atomic<Controller_Server*>& slot = *c.controller;
    ensure_controller(slot, *c.execSemaphore);
    Controller_Server* controller = slot.load();
    if (controller != nullptr) controller->socket = c.socket;

    // A command whose acknowledgement finds the peer gone is not carried out:
    // its connection has ended.
    if (send_message(REPLY_ACK, {}, *c.socket) == RECEIVE_PEER_CLOSED) return true;
    if (controller == nullptr) return false;  // no factory: acknowledged, nothing to run

    switch (msg.cmd_id) {
    case CMD_END_CONVERSATION:
        delete_controller(slot, *c.execSemaphore);
        return true;
    case CMD_RUN_STEP:
        do_step_and_notify(controller);
        break;
    case CMD_SET_OPERATOR_COMMAND:
        if (msg.payload_len >= 4) {
            std::uint32_t command = 0;
            std::memcpy(&command, msg.payload.data(), sizeof command);
            set_command_and_notify(controller, command);
        } else {
            // Too short to carry a command: completed, nothing stored.
            send_step_done(controller);
        }
        break;
    default:
        break;
    }
    return false;
}

// Gives an accepted connection its context, with the naming whose lookup
// its thread starts, and its thread, and counts the thread. When threads or
// memory run out, the connection is closed instead, with a report and a
// line in "server.log", and the server goes on. Accept thread only, holding
// g_accept_work.
void start_client(myTcpSocket* connection, std::uint32_t number, mySemaphore* cout_lock, mySemaphore* exec_lock,
                  std::atomic<Controller_Server*>& slot) KV_REQUIRES(g_accept_work) {
    std::unique_ptr<client_naming> naming;
    ThreadContext* context = nullptr;
    myThread* thread = nullptr;
    bool counted = false;
    const auto drop = [&](const myException& failure) {
        std::string name;
        {
            annotated_lock lock(g_client_list_lock);
            client_naming* unserved = context != nullptr ? context->naming.get() : naming.get();
            try {
                name = unserved != nullptr ? unserved->settle()
                                           : platform::dotted_from_address(connection->getPeerAddress()) + "-" +
                                                 std::to_string(number);
            } catch (...) {
                // Memory ran out: the report goes without the name.
            }
            g_client_contexts.remove(context);
            g_client_threads.remove(thread);
            if (g_accept_context != nullptr) g_accept_context->clients.remove(context);
        }
        report_dropped_client(name, failure);
    };
    try {
        naming = std::make_unique<client_naming>(connection->getPeerAddress(), number);
        // A socket that takes no time-out is dropped like one without a thread.
        connection->setSendTimeout(g_server_settings.client_send_timeout_ms);
        context = new ThreadContext(connection, cout_lock, exec_lock, &slot, std::string());
        context->naming = std::move(naming);
        thread = new myThread(client_thread_proc, context);
        thread->setStackSize(client_thread_stack_size);
        {
            annotated_lock lock(g_client_list_lock);
            g_client_contexts.push_back(context);
            g_client_threads.push_back(thread);
            ThreadContext::addClient(context);
        }
        ++g_running_threads;
        counted = true;
        thread->start();
        return;
    } catch (const myException& failure) {
        drop(failure);
    } catch (const std::bad_alloc&) {
        drop(out_of_memory_failure());
    }
    if (counted) --g_running_threads;
    delete thread;
    delete context;
    // The close stops the socket layer once; the thread that would have
    // started it for this connection never ran.
    initialize_winsock();
    delete connection;
}

// The end of a client thread: its connection is closed here, once, and the
// controller no longer points at it.
void release_connection(ThreadContext& c) {
    {
        mySemaphoreGuard exec(*c.execSemaphore);
        if (g_shutdown_requested != 0) delete_controller(*c.controller, *c.execSemaphore);
        if (Controller_Server* controller = c.controller->load(); controller != nullptr && controller->socket == c.socket) {
            controller->socket = nullptr;
        }
    }
    annotated_lock lock(g_client_list_lock);
    delete c.socket;
    c.socket = nullptr;
}

}  // namespace

void do_step_and_notify(Controller_Server* controller) {
    controller->step();
    send_step_done(controller);
}

void set_command_and_notify(Controller_Server* controller, std::uint32_t command) {
    controller->setOperatorCommand(command);
    send_step_done(controller);
}

bool server_took_its_port() { return g_port_taken.load(); }

bool accept_thread_ended_within(std::uint32_t ms) {
    if (g_accept_thread == nullptr) {
        platform::sleep_ms(ms);
        return false;
    }
    return g_accept_thread->waitForEnd(ms);
}

void start_server() {
    if (g_server_started.exchange(true)) return;
    g_controller = nullptr;
    mySemaphore* cout_lock = nullptr;
    mySemaphore* exec_lock = nullptr;
    {
        annotated_lock lifetime(g_semaphore_lifetime);
        cout_lock = coutSemaphore = new mySemaphore("coutSemaphore");
        exec_lock = execSemaphore = new mySemaphore("execSemaphore");
    }
    initialize_winsock();
    g_main_thread_context = new ThreadContext(nullptr, cout_lock, exec_lock, &g_controller, "__main_thread");
    g_accept_thread = new myThread(accept_loop, g_main_thread_context);
    ++g_running_threads;
    g_accept_thread->start();
    g_accept_thread_began.wait(false);
}

// Once the shutdown flag is set, an accept that returns touches nothing of
// the server's but the connection it got: the server's things may be gone.
std::uint32_t accept_loop(void* raw) {
    annotated_lock work(g_accept_work);
    g_accept_thread_began = true;
    g_accept_thread_began.notify_all();
    auto* main_context = static_cast<ThreadContext*>(raw);
    std::atomic<Controller_Server*>& slot = *main_context->controller;
    mySemaphore* cout_lock = main_context->coutSemaphore;
    mySemaphore* exec_lock = main_context->execSemaphore;
    initialize_winsock();

    std::optional<thread_to_serve> held(std::in_place);
    g_server_log << std::endl;
    log_line("Retrieve the local host name and address:");
    const myHostInfo local;
    held.reset();
    // A shutdown before the port is taken ends the start-up there: no file
    // is touched, and nothing is left for the process to wait for.
    if (g_shutdown_requested != 0) return 1;
    if (!local.unanswered().empty()) log_line("\t\t==> " + local.unanswered());
    const std::string host_name = local.getName();
    const std::string host_address = local.getAddress();
    console_line("my localhost (server) information:");
    console_line("\tName:    " + outside(host_name));
    console_line("\tAddress: " + outside(host_address));
    log_line("\t\t==> Name: " + outside(host_name));
    log_line("\t\t==> Address: " + outside(host_address));

    myTcpSocket listener(g_server_settings.port, g_server_settings.address);
    {
        std::ostringstream summary;
        summary << listener;
        console_progress(own(summary.str()));
    }
    g_server_log << listener;
    g_accept_context = new ThreadContext(&listener, cout_lock, exec_lock, &slot, host_name);

    if (g_shutdown_requested != 0) return 1;
    listener.bindLocal();
    console_line("\nserver finishes binding process... ");
    g_server_log << std::endl;
    log_line("server finishes binding process... ");
    listener.startListening();
    // Only a server that holds the port rewrites the logs: a second start in
    // the folder of a running one must leave them as they are.
    open_held_logs();
    if (g_port_taken_hook != nullptr) g_port_taken_hook();
    g_port_taken = true;
    console_line("server is waiting for client calls ... ");
    log_line("server is waiting for client calls ... ");

    {
        mySemaphoreGuard exec(*exec_lock);
        ensure_controller(slot, *exec_lock);
    }

    accept_failures failures(*cout_lock, listener.getSocketId());
    ensure_memory_to_serve();
    for (std::uint32_t client_number = 0; g_shutdown_requested == 0;) {
        std::string client_host;
        work.unlock();
        myTcpSocket* connection = nullptr;
        std::optional<myException> failure;
        bool memory_ran_out = false;
        try {
            connection = listener.acceptConnection(client_host, failure);
        } catch (const std::bad_alloc&) {
            memory_ran_out = true;  // the connection is closed already
        }
        work.lock();
        if (g_accept_thread_parked) {
            work.unlock();
            park_accept_thread(connection);
        }
        if (g_shutdown_requested != 0) {
            delete connection;
            break;
        }
        if (connection == nullptr) {
            if (memory_ran_out) report_dropped_client(client_host, out_of_memory_failure());
            // A waiting connection refused, or the spare descriptor given up
            // for it: the accept is tried again at once.
            if (!memory_ran_out && failures.failed(*failure, a_client_is_connected())) continue;
            if (memory_ran_out || !is_persistent_accept_failure(static_cast<std::uint32_t>(failure->code))) {
                platform::sleep_ms(g_server_settings.accept_retry_pause_ms);
                continue;
            }
            g_shutdown_requested = 1;
            settle_names_for_the_shutdown();
            mySemaphoreGuard console(*cout_lock);
            console_report("\n\n\nUNABLE TO ACCEPT CLIENT!\n\nexiting...\n");
            break;
        }
        failures.accepted();
        reap_finished_clients();
        start_client(connection, client_number, cout_lock, exec_lock, slot);
        ++client_number;
    }
    // The listening socket goes with this frame, before `work` is let go:
    // its destructor logs the stop and closes it, and the cleanup, which
    // holds `work`, comes after that. The thread's count stays until the
    // process ends.
    return 1;
}

namespace {

// Settles the client's name once that gives nothing up; true once it is
// settled.
bool settle_name_when_due(ThreadContext& c) {
    annotated_lock lock(g_client_list_lock);
    if (c.naming->settled()) return true;
    if (!c.naming->due()) return false;
    settled_name(c);
    return true;
}

// Until the client's name is settled, the wait for its next message also
// settles the name once it is due: the connection is served meanwhile, and
// the name's lines come when the name does, or at its bound.
void await_message(ThreadContext& c) {
    if (c.naming == nullptr) return;
    const receive_buffer& in = c.socket->receiveBuffer();
    while (!settle_name_when_due(c)) {
        if (in.available() > 0 || in.ended) return;
        if (platform::wait_readable(c.socket->getSocketId(), k_name_look_ms)) return;
    }
}

// The name of a client whose connection has ended, until it is due or a
// shutdown begins.
void await_name_after_the_end(ThreadContext& c) {
    if (c.naming == nullptr) return;
    while (g_shutdown_requested == 0 && !settle_name_when_due(c)) {
        c.naming->wait(client_naming::clock::now() + std::chrono::milliseconds(k_name_look_ms));
    }
}

void name_settled_or_dropped(ThreadContext& c) noexcept {
    try {
        client_name(c);
    } catch (...) {
    }
}

// A client thread's messages until its connection ends or the shutdown flag
// is set. Throws std::bad_alloc when memory runs out outside a message.
void serve_messages(ThreadContext& c) {
    while (g_shutdown_requested == 0) {
        {
            mySemaphoreGuard exec(*c.execSemaphore);
            if (g_shutdown_requested == 0) ensure_controller(*c.controller, *c.execSemaphore);
        }
        Message msg;
        // A shutdown ends the connection only while this flag is set; it
        // sets the shutdown flag first, so a message received meanwhile is
        // caught by the test of the flag below.
        c.waitingForMessage = true;
        await_message(c);
        const bool closed = receive_message(*c.socket, msg) == RECEIVE_PEER_CLOSED;
        c.waitingForMessage = false;
        if (closed) break;

        bool end = false;
        bool too_late = g_shutdown_requested != 0;
        if (!too_late) {
            mySemaphoreGuard exec(*c.execSemaphore);
            // The shutdown may have begun while this thread waited for the
            // semaphore, behind any number of others: checked again under it.
            too_late = g_shutdown_requested != 0;
            if (!too_late) {
                c.handlingMessage = true;
                try {
                    end = handle_message(c, msg);
                } catch (const connection_ended&) {
                    // A send of the step found the peer gone, which is logged.
                    end = true;
                } catch (const myException& failure) {
                    failure.report();
                    end = is_lost_connection(failure.code);
                } catch (const std::bad_alloc&) {
                    // Where the step stopped on its connection is unknown.
                    report_dropped_client(c, out_of_memory_failure());
                    end = true;
                } catch (const std::exception& failure) {
                    myException(0, outside(failure.what())).report();
                }
                c.handlingMessage = false;
            }
        }
        if (too_late) {
            // Once the shutdown has begun no step begins: the message is
            // neither acknowledged nor handled, and the connection ends as
            // on a closed peer.
            log_line("==> The client [" + outside(client_name(c)) + "] is dropped: its message (type " +
                     own(std::to_string(msg.cmd_id)) +
                     ") came after the shutdown began");
            break;
        }
        // A send may have ended the connection, the completion's too: what
        // the peer sent ahead is not served.
        if (end || connection_has_ended(*c.socket)) break;
    }
}

}  // namespace

std::uint32_t client_thread_proc(void* raw) {
    ThreadContext& c = *static_cast<ThreadContext*>(raw);
    // The connection's thread first, then the lookup: it is what goes
    // without when threads or memory run short. A name that comes at once
    // is logged before anything the connection does, as if the accept had
    // waited for it.
    if (c.naming != nullptr) {
        {
            annotated_lock lock(g_client_list_lock);
            c.naming->start_lookup();
        }
        c.naming->wait(client_naming::clock::now() + std::chrono::milliseconds(g_server_settings.name_head_start_ms));
        settle_name_when_due(c);
    }
    initialize_winsock();
    try {
        serve_messages(c);
    } catch (const std::bad_alloc&) {
        report_dropped_client(c, out_of_memory_failure());
    }
    // Every connection has its "connected" line, also one that ended before
    // its name came: the name that comes within the bound, once the
    // connection is closed, unless a shutdown needs the thread.
    if (g_shutdown_requested == 0) {
        release_connection(c);
        await_name_after_the_end(c);
        name_settled_or_dropped(c);
    } else {
        name_settled_or_dropped(c);
        release_connection(c);
    }
    c.finishedEvent->setEvent();
    --g_running_threads;
    return 1;
}

void shut_down_client_connections() {
    annotated_lock lock(g_client_list_lock);
    for (ThreadContext* context : g_client_contexts) {
        if (context->socket != nullptr && context->waitingForMessage) {
            platform::shutdown_socket(context->socket->getSocketId());
            log_line("==> Shutdown: the connection of [" + outside(settled_name(*context)) +
                     "], waiting for a message, is ended");
        }
    }
}

void shut_down_busy_client_connections() {
    annotated_lock lock(g_client_list_lock);
    for (ThreadContext* context : g_client_contexts) {
        if (context->socket != nullptr && context->handlingMessage && !context->stepConnectionEnded) {
            context->stepConnectionEnded = true;
            platform::shutdown_socket(context->socket->getSocketId());
            log_line("==> Shutdown: the step of [" + outside(settled_name(*context)) + "] still runs after " +
                     own(std::to_string(g_server_settings.shutdown_step_grace_ms)) + " ms: its connection is ended");
        }
    }
}

void park_accept_thread_for_exit() {
    annotated_lock work(g_accept_work);
    g_accept_thread_parked = true;
}

void delete_controller_and_raise_shutdown() {
    // The lifetime lock is held only briefly by anything but a shutdown (the
    // cleanup waits for the flag): with it held first, the semaphore outlives
    // this shutdown's use and the controller cannot outlive the cleanup.
    annotated_lock lifetime(g_semaphore_lifetime);
    // Raised before the wait for "execSemaphore", which is not first come,
    // first served: steps that queue for it meanwhile see the flag and never
    // begin, so the wait is for the running step alone.
    const bool first = g_shutdown_requested.exchange(1) == 0;
    if (execSemaphore == nullptr) return;
    if (first) {
        settle_names_for_the_shutdown();
        log_line("==> Shutdown: no new step begins");
    }
    // A running step finishes first, but a step that waits on a simulator
    // gone silent would keep the process forever: after the grace its
    // connection ends, and the step with it.
    while (!execSemaphore->wait(false, g_server_settings.shutdown_step_grace_ms)) {
        shut_down_busy_client_connections();
    }
    struct KV_SCOPED_CAPABILITY release_at_end {
        explicit release_at_end(mySemaphore& held) KV_REQUIRES(held) : held(held) {}
        ~release_at_end() noexcept(false) KV_RELEASE() { held.release(); }
        mySemaphore& held;
    } exec(*execSemaphore);
    delete_controller(g_controller, *execSemaphore);
}

void server_cleanup() {
    // A shutdown that no console event and no client thread saw through (an
    // accept that fails for good while nobody is connected, a signal before
    // the server made its semaphore) leaves the controller, and with it the
    // console window and the terminal as curses set it: it goes here.
    {
        annotated_lock lifetime(g_semaphore_lifetime);
        if (execSemaphore != nullptr) {
            mySemaphoreGuard exec(*execSemaphore);
            delete_controller(g_controller, *execSemaphore);
        }
    }
    {
        annotated_lock lock(g_client_list_lock);
        for (ThreadContext* context : g_client_contexts) {
            delete context->socket;
            delete context;
        }
        for (myThread* thread : g_client_threads) delete thread;
        g_client_contexts.clear();
        g_client_threads.clear();
    }
    {
        annotated_lock lifetime(g_semaphore_lifetime);
        delete coutSemaphore;
        coutSemaphore = nullptr;
        delete execSemaphore;
        execSemaphore = nullptr;
    }
    delete g_main_thread_context;
    g_main_thread_context = nullptr;
    delete g_accept_context;
    g_accept_context = nullptr;
    delete net_exist_semaphore;
    net_exist_semaphore = nullptr;
    delete step_completion_semaphore;
    step_completion_semaphore = nullptr;
    delete g_key_thread;
    g_key_thread = nullptr;
    delete g_beeper_thread;
    g_beeper_thread = nullptr;
    delete g_accept_thread;
    g_accept_thread = nullptr;
}

std::uint32_t status_report_thread(void* raw) {
    auto* context = static_cast<ThreadContext*>(raw);
    const std::string rule(65, '-');
    while (g_shutdown_requested == 0) {
        platform::sleep_ms(g_server_settings.status_report_period_ms);
        mySemaphoreGuard console(*context->coutSemaphore);
        annotated_lock lock(g_client_list_lock);
        // The clients' own lines come before the report that names them.
        for (ThreadContext* client : context->clients) settled_name(*client);
        g_server_log << std::endl;
        log_line(own(rule));
        log_line("server (name:" + outside(context->name) + ") status report:");
        log_line("   the following clients have successfully connected with server: ");
        for (ThreadContext* client : context->clients) log_line("         " + outside(client->name));
        log_line("   the following clients have shutdown the connection: ");
        for (ThreadContext* client : context->clients) {
            if (!client->finishedEvent->waitForEvent()) continue;
            log_line("         " + outside(client->name));
            client->reportedFinished = 1;
        }
        log_line(own(rule));
        g_server_log << std::endl;
    }
    --g_running_threads;
    return 1;
}
