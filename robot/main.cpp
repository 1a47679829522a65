// kelvarom_robot: drives a running kelvarom_controller as the robot
// simulator does (robot/words.h and robot/drive.h say how).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "robot/drive.h"
#include "robot/interruption.h"
#include "robot/output.h"
#include "robot/standard_descriptors.h"
#include "robot/words.h"

namespace {

std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "raised from a signal handler");

// Only counts: the robot's waits see the count (interruption.h). A third
// Ctrl-C ends the robot at once, should anything still hold it.
void on_interrupt(int) {
    if (++g_interrupts < 2) return;
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    robot::open_closed_standard_descriptors();
    // A reader that has gone, or a file at its size limit, is a failed
    // write, told as such.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    robot::output out(STDOUT_FILENO);
    robot::output err(STDERR_FILENO);
    const robot::parsed_words words = robot::parse_words(std::vector<std::string>(argv + 1, argv + argc));
    // The reason alone, which the usage would push off a small screen.
    if (!words.error.empty()) {
        err.line("kelvarom_robot: " + words.error + "\nTry 'kelvarom_robot --help' for more information.");
        return robot::bad_words;
    }
    if (words.result.help) {
        std::string usage = robot::usage_text();
        usage.pop_back();
        if (out.line(usage)) return robot::all_done;
        err.line("kelvarom_robot: writing standard output failed: " + out.failure());
        return robot::not_all_done;
    }
    // Not restarted: a call that blocks (a write to a stalled output) ends
    // at a Ctrl-C, and its caller looks at the count.
    struct sigaction interrupt{};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    robot::interruption stop(g_interrupts);
    out.heed(stop);
    err.heed(stop);
    return robot::drive(words.result, robot::waits_from_environment(), stop, out, err);
}
