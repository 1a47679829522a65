/*
 * Builds a client's name from its address, its number and a host lookup. Construction only records
 * these and the time; start_lookup() sets the lookup going, wait() and due() serve the thread that
 * waits for it, and settle() fixes the name.
 */
#include "server/client_naming.h"

#include <algorithm>
#include <ostream>

#include "server/server_log.h"

client_naming::client_naming(std::uint32_t address, std::uint32_t number)
    : acceptedAt(clock::now()),
      number(number),
      dotted(platform::dotted_from_address(address)),
      lookup(host_lookup::of_address(address)) {}

void client_naming::start_lookup() {
    if (!isSettled) lookup.start();
}

void client_naming::wait(clock::time_point until) const { lookup.wait_until(until); }

bool client_naming::due() const {
    return !lookup.waiting() || clock::now() >= acceptedAt + std::chrono::milliseconds(g_host_lookup_settings.bound_ms);
}

std::string client_naming::settle() noexcept {
    if (isSettled) return name;
    // Set before anything that can throw: a settling cut short by lack of memory is not repeated,
    // and later calls return the name as it stands.
    isSettled = true;
    try {
        const host_lookup::state seen = lookup.current();
        name = (seen == host_lookup::state::found ? lookup.entry().name : dotted) + "-" + std::to_string(number);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - acceptedAt).count();
        // The wait is capped at the bound: settled after 530 ms with a bound of 500, it is passed
        // on as 500.
        const std::string why = lookup.unanswered_text(
            seen, dotted, static_cast<std::uint32_t>(std::min<long long>(waited, g_host_lookup_settings.bound_ms)));
        g_server_log << std::endl;
        if (!why.empty()) g_server_log << "==> " + why << std::endl;
        g_server_log << "==> A client from [" + name + "] is connected!" << std::endl;
        g_server_log << std::endl;
    } catch (...) {
        // Memory ran out: the name as far as it got, the lines dropped.
    }
    return name;
}
