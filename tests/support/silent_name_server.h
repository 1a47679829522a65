// A place where name lookups wait: a child process with a network, mounts
// and a host name of its own, where the machine is named `machine_name`,
// /etc/hosts names localhost at 127.0.0.1 (and the machine there too, when
// asked), and every lookup the hosts file cannot answer goes to a name
// server on 127.0.0.1 that takes the queries and never answers, with 5 tries
// of 30 s each (/etc/resolv.conf; /etc/nsswitch.conf: files, then DNS). So
// every loopback address but 127.0.0.1 (127.0.0.9, say), and the machine's
// own name unless the hosts file lists it, are looked up for minutes.
// Nothing outside the child sees any of it.
//
// The caller must run no other thread: a fork copies only the caller.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

inline constexpr const char* machine_name = "kv-machine";

// In the job: whether the name server is asked something within `within`,
// counting from the last question it was asked (each is taken once).
bool name_server_asked(std::chrono::milliseconds within);

// Runs `job` in such a child and returns what it returned (a text beginning
// with "child: " when the child ended without an answer). Where no such
// child can be had (no namespaces, no right to mount), nothing runs: the
// result is empty and `why_not` says why.
std::optional<std::string> run_beside_a_silent_name_server(const std::function<std::string()>& job,
                                                           std::string& why_not, bool machine_in_hosts = false);

}  // namespace test_support
