// The name of a client connection in the server's lines: its peer's host
// name, or its dotted address when the peer has none, then "-" and the
// client's number ("host-0", "10.1.2.3-4").
//
// The peer's name is looked up beside the connection (host_lookup.h), which
// is served meanwhile, and settled once: when the lookup answers, once
// g_host_lookup_settings.bound_ms has passed since the accept, or earlier
// when something must name the client (a drop, a shutdown), the lookup then
// given up. Settling writes the client's "connected" lines into
// "server.log", after a line saying why the name is the address when the
// lookup gave no answer: a line that names the client comes after them.
//
// The accept thread makes the naming, the client's thread starts its lookup
// and may wait for it and ask whether it is due without a lock; the settled
// name belongs to g_client_list_lock, whose holder also keeps the lines it
// writes together.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/thread_annotations.h"
#include "server/host_lookup.h"
#include "server/server_locks.h"

class client_naming {
public:
    using clock = host_lookup::clock;

    // Client `number`, accepted now from `address` (IPv4, network byte
    // order). Nothing is looked up yet. Throws std::bad_alloc.
    client_naming(std::uint32_t address, std::uint32_t number);
    client_naming(const client_naming&) = delete;
    client_naming& operator=(const client_naming&) = delete;

    // Starts the lookup, unless the name is settled already.
    void start_lookup() KV_REQUIRES(g_client_list_lock);
    // Waits until the lookup has ended or `until` has come.
    void wait(clock::time_point until) const;
    // Whether settling now gives nothing up: the lookup has ended, or its
    // bound has passed.
    bool due() const;

    bool settled() const KV_REQUIRES(g_client_list_lock) { return isSettled; }
    // Settles the name, writing its lines the first time, and returns it.
    // When memory runs out, what cannot be written is dropped.
    std::string settle() noexcept KV_REQUIRES(g_client_list_lock);

private:
    const clock::time_point acceptedAt;
    const std::uint32_t number;
    const std::string dotted;
    host_lookup lookup;
    bool isSettled KV_GUARDED_BY(g_client_list_lock) = false;
    std::string name KV_GUARDED_BY(g_client_list_lock);
};
