// Jobs run in child processes, each in a network namespace of its own with
// only its loopback up, so that several copies of the program listen on its
// fixed port at once, none of them on the machine's own network. As root a
// network namespace alone is made; any other user gets it inside a user
// namespace of its own that maps the user to itself, where the system allows
// that.
//
// The children are forks of the caller, which must run no other thread when
// it calls: a fork copies only the calling thread, and a lock another
// thread held would stay held in the child.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Whether a child can have a network namespace of its own here.
bool private_networks_available();

// Puts the calling process, which must run no other thread, into a network
// namespace of its own with its loopback up; false where none can be had.
bool enter_private_network();

// Runs each job in a child of its own and returns what each returned, in the
// jobs' order: at most `parallel` at once, each in a private network when
// those are available; otherwise one at a time on this machine's network.
// A child that ends without an answer (a crash, an exception) gives a text
// that begins with "child: ".
std::vector<std::string> run_in_children(const std::vector<std::function<std::string()>>& jobs, int parallel);

}  // namespace test_support
