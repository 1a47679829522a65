#include "tests/support/program_port.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace test_support {

std::unique_ptr<simulator_peer> connect_when_listening(std::chrono::milliseconds within, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (auto peer = simulator_peer::connect(port)) return peer;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool port_listened_on(std::uint16_t port) {
    constexpr const char* listening = "0A";
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", static_cast<unsigned>(port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local.ends_with(suffix) && state == listening) return true;
        }
    }
    return false;
}

}  // namespace test_support
