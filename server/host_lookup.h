// Host lookups that hold their caller no longer than it chooses.
//
// The system's resolver may wait minutes on a name server that does not
// answer, and whoever controls a peer's address controls how slowly its
// reverse lookup answers. So each lookup runs on a worker thread of its own,
// which its caller waits for only as long as it wants and may then leave
// behind. The worker shares one block with the host_lookup objects of its
// lookup and touches nothing else of the program's: whichever of them lets
// go of the block last frees it, however long after the caller gave the
// lookup up. Workers are not among the server's counted threads (no
// shutdown waits for them). At most g_host_lookup_settings.most_under_way
// workers exist at once, those left behind included: beyond that a lookup
// is not made.
//
// A host_lookup object is used by one thread at a time; copies of it (which
// share the lookup) may be used by several.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets.h"
#include "runtime/report_text.h"
#include "server/thread_stacks.h"

struct host_lookup_settings {
    // How long the server waits for a name before it gives the lookup up.
    std::uint32_t bound_ms = 2000;
    // Workers that may exist at once.
    std::uint32_t most_under_way = 16;
};
extern host_lookup_settings g_host_lookup_settings;

class host_lookup {
public:
    using clock = std::chrono::steady_clock;

    enum class state {
        not_started,  // start has not run
        under_way,    // the worker has not answered yet
        found,        // answered with an entry
        not_found,    // answered without one
        too_many,     // not made: most_under_way workers exist
        no_thread,    // not made: no worker could be started
    };

    // A forward lookup of `name` (gethostbyname), or a reverse one of an
    // IPv4 address in network byte order (gethostbyaddr); nothing runs
    // before start. Throw std::bad_alloc.
    static host_lookup of_name(const std::string& name);
    static host_lookup of_address(std::uint32_t address);

    // Starts the worker; a second call does nothing. A lookup that cannot
    // be made ends at once in too_many or no_thread.
    void start() noexcept;

    state current() const;
    // Whether the lookup has not ended yet (not started or under way).
    bool waiting() const;
    // Waits until the lookup has ended, `deadline` has come or `*stop` is
    // seen set (it is looked at every 50 ms); the state then.
    state wait_until(clock::time_point deadline, const std::atomic<std::uint8_t>* stop = nullptr) const;
    // The entry found; empty in every other state. Throws std::bad_alloc.
    platform::host_entry entry() const;

    // Why the lookup of `looked_up`, seen in state `seen`, gave no answer,
    // as "server.log" says it ("The name of [10.1.2.3] did not come within
    // 2000 ms: the lookup is given up"; "The address of [host]" for a
    // forward lookup), or empty when it had answered, found or not, or was
    // never started. `waited_ms` is how long its caller waited. The name
    // looked up is outside text. Throws std::bad_alloc.
    report_text unanswered_text(state seen, const std::string& looked_up, std::uint32_t waited_ms) const;

private:
    struct job;
    explicit host_lookup(std::shared_ptr<job> shared) : shared(std::move(shared)) {}
    // The worker's routine.
    static std::uint32_t run(void* handed);

    std::shared_ptr<job> shared;
};

// Workers that have not returned yet, those left behind included.
std::uint32_t host_lookups_under_way();
