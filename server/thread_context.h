// ThreadContext: what the server gives each of its threads: the controller
// slot, the two server semaphores, the thread's socket and name, and the
// event the thread signals when it has ended.
//
// The context never owns its socket. The accept thread's own context lists
// every client context in `clients`; that list is changed only by the accept
// thread and read by the status report, both under g_client_list_lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/thread_annotations.h"
#include "server/server_locks.h"

class Controller_Server;
class client_naming;
class myEvent;
class mySemaphore;
class myTcpSocket;

class ThreadContext {
public:
    ThreadContext(myTcpSocket* socket, mySemaphore* coutSemaphore, mySemaphore* execSemaphore,
                  std::atomic<Controller_Server*>* controller, const std::string& name);
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    // Appends a context to the clients of the accept thread's context; null
    // is ignored.
    static void addClient(ThreadContext* context) KV_REQUIRES(g_client_list_lock);
    std::string getName() const { return name; }

    std::atomic<Controller_Server*>* controller;
    mySemaphore* coutSemaphore;
    mySemaphore* execSemaphore;
    myTcpSocket* socket;
    // A client's name is set when its naming settles it, under
    // g_client_list_lock.
    std::string name;
    // A client's naming: set before its thread starts and kept as long as
    // the context; null for the server's own contexts.
    std::unique_ptr<client_naming> naming;
    std::list<ThreadContext*> clients KV_GUARDED_BY(g_client_list_lock);
    // Manual reset, set once by the client thread as it ends.
    myEvent* finishedEvent;
    std::uint8_t reportedFinished = 0;
    // Set by the client thread while it waits for its next message: then a
    // shutdown ends its connection at once.
    std::atomic<bool> waitingForMessage{false};
    // Set by the client thread while it handles a message under
    // "execSemaphore": a shutdown ends its connection only once the step has
    // had its grace.
    std::atomic<bool> handlingMessage{false};
    // Set once a shutdown has ended the connection under that message.
    bool stepConnectionEnded KV_GUARDED_BY(g_client_list_lock) = false;
};
