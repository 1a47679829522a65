// Controller_Server: the interface through which the command server drives
// the controller.
//
// The server sets `socket` to the connection of the message it handles before
// every call; the controller sends its requests and the completions on it and
// never owns it. All calls but refreshDisplay come from a server thread that
// holds "execSemaphore"; has_network and refreshDisplay come from the key
// thread under "net_exist_semaphore". The interface's own operations do
// nothing, and it has no network.
#pragma once

#include <cstdint>

class myTcpSocket;

class Controller_Server {
public:
    Controller_Server() = default;
    Controller_Server(const Controller_Server&) = delete;
    Controller_Server& operator=(const Controller_Server&) = delete;

    // Whether a network exists: the key thread asks for a redraw only then.
    virtual bool has_network() const;
    // Redraws the console view when asked to or when the offsets moved; may
    // correct negative offsets through the pointers.
    virtual void refreshDisplay(std::int32_t* x, std::int32_t* y);
    // Prepares a new controller: called once right after the factory.
    virtual void restart();
    // One control step with the simulator on `socket`.
    virtual void step();
    // Stores an operator command (0 to 10) for the next step.
    virtual void setOperatorCommand(std::uint32_t command);
    virtual void ensureNet(bool lockHeld);
    virtual ~Controller_Server();

    myTcpSocket* socket = nullptr;
    // The last value sent with the flag requests.
    std::uint8_t sim_flag = 0;
};
