// Host lookups that a test scripts in place of the system's resolver. Each
// text looked up (a name, or a dotted address for a reverse lookup) answers
// with a name at once or after a delay, or holds: it answers nothing until
// the test lets go. Anything else finds nothing, at once.
//
// While one lives it stands in for the resolver (platform::set_host_lookups);
// its end lets every held lookup go, waits until no lookup worker is left
// (host_lookup.h), so that none outlives the test's process state, and puts
// the resolver back. One at a time.
#pragma once

#include <chrono>
#include <string>

namespace server_test {

class scripted_lookups {
public:
    scripted_lookups();
    ~scripted_lookups();
    scripted_lookups(const scripted_lookups&) = delete;
    scripted_lookups& operator=(const scripted_lookups&) = delete;

    // `looked_up` finds `name` (at 127.0.0.1 for a forward lookup) once
    // `after` has passed.
    void answer(const std::string& looked_up, const std::string& name,
                std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // `looked_up` answers nothing until let go; "*" holds every forward
    // lookup that has no script of its own. Let go on its own, it finds
    // `name` (nothing when empty), as late as the test wants it.
    void hold(const std::string& looked_up, const std::string& name = "");
    // The held lookups of `looked_up` end, finding their name; later ones
    // are not held.
    void let_go(const std::string& looked_up);
    // The held lookups end, finding nothing; later ones are not held.
    void let_go();
    // How often `looked_up` was asked for.
    int asked(const std::string& looked_up) const;
    // Lookups held at this moment.
    int holding() const;
};

// This machine's name: the server looks it up at its start.
std::string own_host_name();

}  // namespace server_test
