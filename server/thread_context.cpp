/*
 * Sets up a thread's context and enters clients in the accept thread's list. The destructor
 * deletes only the event made here; the pointers passed in stay the caller's.
 */
#include "server/thread_context.h"

#include "runtime/my_event.h"
#include "server/client_naming.h"
#include "server/command_server.h"

ThreadContext::ThreadContext(myTcpSocket* socket, mySemaphore* coutSemaphore, mySemaphore* execSemaphore,
                             std::atomic<Controller_Server*>* controller, const std::string& name)
    : controller(controller),
      coutSemaphore(coutSemaphore),
      execSemaphore(execSemaphore),
      socket(socket),
      name(name),
      finishedEvent(new myEvent("", nullptr, 0)) {}

ThreadContext::~ThreadContext() { delete finishedEvent; }

// Without an accept context the client is silently left unlisted.
void ThreadContext::addClient(ThreadContext* context) {
    if (context != nullptr && g_accept_context != nullptr) g_accept_context->clients.push_back(context);
}
