#include "tests/support/silent_name_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/support/private_network.h"

namespace test_support {
namespace {

const char* const k_not_set_up = "not set up: ";

// The name server's socket for questions over UDP, in the child.
int g_questions = -1;

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// A socket on 127.0.0.1:53 that takes what comes and never answers; kept
// open, and from the programs the child starts, for the child's life.
bool silent_socket(int type) {
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    if (type == SOCK_DGRAM) g_questions = s;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    return type != SOCK_STREAM || ::listen(s, 64) == 0;
}

struct configuration_file {
    const char* target;
    std::string content;
};

std::vector<configuration_file> configuration(bool machine_in_hosts) {
    return {
        {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n"},
        {"/etc/hosts", std::string("127.0.0.1\tlocalhost\n") + (machine_in_hosts ? "127.0.0.1\t" : "# ") +
                           machine_name + "\n"},
        {"/etc/nsswitch.conf", "hosts: files dns\n"},
    };
}

// In the child, once its network is its own: the rest of the place. Empty
// when it is set up, otherwise what failed. The files it lays over the
// machine's are left in `folder`.
std::string set_up(const std::string& folder, const std::vector<configuration_file>& files) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) return failed("unshare of the mounts and the host name");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("private mounts");
    for (const configuration_file& file : files) {
        // A file the machine lacks stays missing: the mounts are private, the
        // files under them are not. The resolver's defaults (a name server
        // on 127.0.0.1, files then DNS) do as well, with shorter tries.
        if (::access(file.target, F_OK) != 0) continue;
        const std::string source = folder + std::strrchr(file.target, '/');
        std::ofstream(source) << file.content;
        if (::mount(source.c_str(), file.target, nullptr, MS_BIND, nullptr) != 0) {
            return failed(std::string("a bind mount over ") + file.target);
        }
    }
    if (::sethostname(machine_name, std::strlen(machine_name)) != 0) return failed("sethostname");
    if (!silent_socket(SOCK_DGRAM) || !silent_socket(SOCK_STREAM)) return failed("a name server on 127.0.0.1:53");
    return std::string();
}

}  // namespace

bool name_server_asked(std::chrono::milliseconds within) {
    pollfd asked{g_questions, POLLIN, 0};
    if (g_questions < 0 || ::poll(&asked, 1, static_cast<int>(within.count())) != 1) return false;
    char question[512];
    while (::recv(g_questions, question, sizeof question, MSG_DONTWAIT) > 0) {
    }
    return true;
}

std::optional<std::string> run_beside_a_silent_name_server(const std::function<std::string()>& job,
                                                           std::string& why_not, bool machine_in_hosts) {
    if (!private_networks_available()) {
        why_not = "no network namespace of its own can be had here";
        return std::nullopt;
    }
    const std::vector<std::string> answers = run_in_children(
        {[&job, machine_in_hosts]() -> std::string {
            char folder[] = "/tmp/kv-names-XXXXXX";
            if (::mkdtemp(folder) == nullptr) return std::string(k_not_set_up) + failed("mkdtemp");
            const std::vector<configuration_file> files = configuration(machine_in_hosts);
            const std::string why = set_up(folder, files);
            std::string answer = why.empty() ? job() : k_not_set_up + why;
            for (const configuration_file& file : files) {
                ::unlink((std::string(folder) + std::strrchr(file.target, '/')).c_str());
            }
            ::rmdir(folder);
            return answer;
        }},
        1);
    if (answers.front().starts_with(k_not_set_up)) {
        why_not = answers.front().substr(std::strlen(k_not_set_up));
        return std::nullopt;
    }
    return answers.front();
}

}  // namespace test_support
