/*
 * Replaces the host lookups with functions that answer from a script kept for the whole process.
 * Forward and reverse lookups both go through look_up, which counts the question, finds its line
 * and then sleeps or blocks as the line says. Tests write lines with answer and hold, and free
 * blocked lookups with let_go. One mutex guards the script, since lookups may run on other threads
 * than the test's.
 */
#include "tests/server/scripted_lookups.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/sockets.h"
#include "server/host_lookup.h"
#include "tests/support/eventually.h"

namespace server_test {
namespace {

struct script_line {
    bool held = false;
    std::string name;
    std::chrono::milliseconds after{0};
};

// Plain functions stand in for the resolver, so the script is the process's.
struct script_state {
    std::mutex mutex;
    std::condition_variable let_go;
    std::map<std::string, script_line> lines;
    std::map<std::string, int> asked;
    // Lookups blocked at this moment, so a test can wait until one has really arrived before it
    // goes on.
    int holding = 0;
    bool released = false;
};

script_state& lookup_script() {
    static script_state s;
    return s;
}

// The line for `looked_up`, after the wait it scripts; none when it finds
// nothing.
std::optional<std::string> look_up(const std::string& looked_up, bool forward) {
    script_state& s = lookup_script();
    std::unique_lock lock(s.mutex);
    ++s.asked[looked_up];
    auto line = s.lines.find(looked_up);
    // Only forward lookups fall back to the "*" line; an unscripted address finds nothing. The
    // count above stays under the name asked for, not under "*".
    if (line == s.lines.end() && forward) line = s.lines.find("*");
    if (line == s.lines.end()) return std::nullopt;
    if (line->second.held) {
        // Lines are never erased, so `line` stays valid across the wait.
        ++s.holding;
        // Every let_go wakes all waiters, so each checks again whether its own line was freed or
        // everything was.
        s.let_go.wait(lock, [&] { return s.released || !line->second.held; });
        --s.holding;
        if (s.released || line->second.name.empty()) return std::nullopt;
        return line->second.name;
    }
    // Copied under the lock, which is dropped before the sleep so that a slow answer holds up
    // neither other lookups nor the test.
    const script_line found = line->second;
    lock.unlock();
    std::this_thread::sleep_for(found.after);
    return found.name;
}

bool by_name(const char* name, platform::host_entry* entry) {
    const std::optional<std::string> found = look_up(name, true);
    if (!found) return false;
    *entry = {*found, {htonl(INADDR_LOOPBACK)}};
    return true;
}

bool by_address(std::uint32_t address, platform::host_entry* entry) {
    const std::optional<std::string> found = look_up(platform::dotted_from_address(address), false);
    if (!found) return false;
    *entry = {*found, {address}};
    return true;
}

}  // namespace

scripted_lookups::scripted_lookups() {
    {
        std::lock_guard lock(lookup_script().mutex);
        lookup_script().lines.clear();
        lookup_script().asked.clear();
        // The previous object's destructor left this true, and held lines would not block until it
        // is cleared.
        lookup_script().released = false;
    }
    platform::set_host_lookups(by_name, by_address);
}

scripted_lookups::~scripted_lookups() {
    // Must come before the wait: a lookup still held would keep the count above zero.
    let_go();
    test_support::eventually([] { return host_lookups_under_way() == 0; });
    platform::set_host_lookups(nullptr, nullptr);
}

void scripted_lookups::answer(const std::string& looked_up, const std::string& name, std::chrono::milliseconds after) {
    std::lock_guard lock(lookup_script().mutex);
    // Replaces any earlier line for the same key, a held one included.
    lookup_script().lines[looked_up] = {false, name, after};
}

void scripted_lookups::hold(const std::string& looked_up, const std::string& name) {
    std::lock_guard lock(lookup_script().mutex);
    lookup_script().lines[looked_up] = {true, name, std::chrono::milliseconds(0)};
}

void scripted_lookups::let_go(const std::string& looked_up) {
    {
        std::lock_guard lock(lookup_script().mutex);
        const auto line = lookup_script().lines.find(looked_up);
        if (line != lookup_script().lines.end()) line->second.held = false;
    }
    lookup_script().let_go.notify_all();
}

void scripted_lookups::let_go() {
    {
        std::lock_guard lock(lookup_script().mutex);
        // Unlike freeing one line, this makes held lookups find nothing, whatever name they were
        // given.
        lookup_script().released = true;
    }
    lookup_script().let_go.notify_all();
}

int scripted_lookups::asked(const std::string& looked_up) const {
    std::lock_guard lock(lookup_script().mutex);
    const auto count = lookup_script().asked.find(looked_up);
    // Uses find, so asking about a name never looked up gives 0 and adds no entry.
    return count == lookup_script().asked.end() ? 0 : count->second;
}

int scripted_lookups::holding() const {
    std::lock_guard lock(lookup_script().mutex);
    return lookup_script().holding;
}

std::string own_host_name() {
    char name[65] = {};
    platform::get_host_name(name, 64);
    return name;
}

}  // namespace server_test
