/*
 * Runs blocking resolver calls on threads that the caller can stop waiting for. start claims the
 * job, takes a slot in g_under_way and passes the worker a heap-allocated shared_ptr; run
 * resolves, stores the entry, then publishes the state and sets the event that wait_until sleeps
 * on. A start that fails ends the job the same way, so waiters handle one kind of ending. The slot
 * goes back once: through run, or through start when no worker took over.
 */
#include "server/host_lookup.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/event.h"
#include "platform/handles.h"
#include "runtime/my_thread.h"

host_lookup_settings g_host_lookup_settings;

namespace {

std::atomic<std::uint32_t> g_under_way{0};

// How often a wait looks at its stop flag.
constexpr std::uint32_t k_stop_look_ms = 50;

// A failed exchange reloads `count`, so the limit is tested again before each try. With 15 of 16
// slots taken and two callers racing, one makes it 16 and the other then reads 16 and gets false.
bool take_worker_slot() {
    std::uint32_t count = g_under_way.load();
    while (count < g_host_lookup_settings.most_under_way) {
        if (g_under_way.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
}

}  // namespace

// What the worker and the lookup's objects share. The state ends once, and
// the worker writes `found` before it makes the state `found`.
struct host_lookup::job {
    job(bool by_address, std::string name, std::uint32_t address)
        : by_address(by_address), name(std::move(name)), address(address),
          ended(platform::create_event(false, nullptr)) {
        if (ended == nullptr) throw std::bad_alloc();
    }
    ~job() { platform::close_handle(ended); }
    job(const job&) = delete;
    job& operator=(const job&) = delete;

    // The state is stored before the event is set, so a waiter woken by the event finds the lookup
    // ended.
    void end(state final) {
        now.store(final);
        platform::set_event(ended);
    }

    const bool by_address;
    const std::string name;
    const std::uint32_t address;
    // Set once the state has ended.
    const platform::handle ended;
    std::atomic<state> now{state::not_started};
    // Not atomic: read it only after `now` has been seen as `found`.
    platform::host_entry found;
};

// Whatever the lookup throws counts as nothing found. Once it has answered,
// the worker lets go of the job and, last, of its slot.
std::uint32_t host_lookup::run(void* raw) {
    auto* handed = static_cast<std::shared_ptr<job>*>(raw);
    std::shared_ptr<job> shared = std::move(*handed);
    delete handed;
    platform::host_entry entry;
    bool found = false;
    try {
        found = shared->by_address ? platform::get_host_by_addr(shared->address, &entry)
                                   : platform::get_host_by_name(shared->name.c_str(), &entry);
    } catch (...) {
        found = false;
    }
    if (found) shared->found = std::move(entry);
    shared->end(found ? state::found : state::not_found);
    // The job is released before the slot, so jobs held by finished workers cannot pile up beyond
    // the limit.
    shared.reset();
    g_under_way.fetch_sub(1);
    return 0;
}

host_lookup host_lookup::of_name(const std::string& name) {
    return host_lookup(std::make_shared<job>(false, name, 0));
}

host_lookup host_lookup::of_address(std::uint32_t address) {
    return host_lookup(std::make_shared<job>(true, std::string(), address));
}

void host_lookup::start() noexcept {
    state expected = state::not_started;
    // Copies share the job, so this exchange lets just one of them start it.
    if (!shared->now.compare_exchange_strong(expected, state::under_way)) return;
    if (!take_worker_slot()) {
        shared->end(state::too_many);
        return;
    }
    std::shared_ptr<job>* handed = nullptr;
    try {
        handed = new std::shared_ptr<job>(shared);
        myThread worker(run, handed);
        worker.setStackSize(lookup_thread_stack_size);
        worker.start();
        // The thread runs on without its object.
        return;
    } catch (...) {
        // Still null if the allocation threw; otherwise no worker ran to take it over.
        delete handed;
    }
    g_under_way.fetch_sub(1);
    shared->end(state::no_thread);
}

host_lookup::state host_lookup::current() const { return shared->now.load(); }

bool host_lookup::waiting() const {
    const state now = current();
    return now == state::not_started || now == state::under_way;
}

host_lookup::state host_lookup::wait_until(clock::time_point deadline, const std::atomic<std::uint8_t>* stop) const {
    for (;;) {
        if (!waiting() || (stop != nullptr && stop->load() != 0)) return current();
        const clock::time_point now = clock::now();
        if (now >= deadline) return current();
        // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline. With 120
        // ms left the waits are at most 50, 50 and 20 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        platform::wait_for_single_object(shared->ended,
                                         static_cast<std::uint32_t>(std::min<long long>(left, k_stop_look_ms)));
    }
}

platform::host_entry host_lookup::entry() const {
    return current() == state::found ? shared->found : platform::host_entry{};
}

// Judges by `seen`, not current(), because the worker may have answered since the caller stopped
// waiting.
std::string host_lookup::unanswered_text(state seen, const std::string& looked_up, std::uint32_t waited_ms) const {
    const std::string subject = std::string(shared->by_address ? "The name of [" : "The address of [") + looked_up + "]";
    switch (seen) {
    case state::under_way: return subject + " did not come within " + std::to_string(waited_ms) + " ms: the lookup is given up";
    case state::too_many:
        return subject + " is not looked up: " + std::to_string(g_host_lookup_settings.most_under_way) +
               " lookups are under way, the most at a time";
    case state::no_thread: return subject + " is not looked up: no thread could be started for the lookup";
    default: return std::string();
    }
}

std::uint32_t host_lookups_under_way() { return g_under_way.load(); }
