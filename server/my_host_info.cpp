/*
 * Finds a host's name and address with at most one lookup per object, made while it is
 * constructed. The constructors choose a forward or reverse lookup and pass it to lookUp, which
 * waits a limited time and stores the entry, if found, and the reason for a missing answer. The
 * getters read only what was stored, so they never wait.
 */
#include "server/my_host_info.h"

#include <algorithm>
#include <chrono>

#include "server/host_lookup.h"
#include "server/process_state.h"

namespace {
constexpr int k_host_name_length = 64;
}  // namespace

myHostInfo::myHostInfo() {
    // The array is one byte longer than the length passed on and starts zeroed, so a name of 64
    // characters still ends in a zero.
    char name[k_host_name_length + 1] = {};
    // A failure leaves the name empty; the lookup then finds nothing.
    platform::get_host_name(name, k_host_name_length);
    lookUp(name, false, 0);
}

myHostInfo::myHostInfo(const std::string& host, hostType type) {
    switch (type) {
    case HOST_NAME: lookUp(host, false, 0); break;
    case HOST_ADDRESS: {
        const std::uint32_t address = platform::address_from_dotted(host.c_str());
        if (address != INADDR_NONE) lookUp(host, true, address);
        break;
    }
    default: break;
    }
}

void myHostInfo::lookUp(const std::string& text, bool byAddress, std::uint32_t address) {
    using clock = host_lookup::clock;
    host_lookup lookup = byAddress ? host_lookup::of_address(address) : host_lookup::of_name(text);
    const clock::time_point started = clock::now();
    const std::uint32_t bound = g_host_lookup_settings.bound_ms;
    lookup.start();
    // A shutdown does not wait for the resolver: the program may be ending.
    const host_lookup::state seen =
        lookup.wait_until(started + std::chrono::milliseconds(bound), &g_shutdown_requested);
    if (seen == host_lookup::state::found) hostEntry = lookup.entry();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
    // The reported wait is capped at the bound: waking after 2003 ms with a bound of 2000 gives
    // 2000.
    whyUnanswered =
        lookup.unanswered_text(seen, text, static_cast<std::uint32_t>(std::min<long long>(waited, bound)));
}

std::string myHostInfo::getName() const { return hostEntry ? hostEntry->name : std::string(); }

std::string myHostInfo::getAddress() const {
    if (!hostEntry || hostEntry->addresses.empty()) return std::string();
    return platform::dotted_from_address(hostEntry->addresses.front());
}
