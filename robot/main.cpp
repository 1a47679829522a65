// kelvarom_robot: drives a running kelvarom_controller as the robot
// simulator does (robot/words.h and robot/drive.h say how).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "robot/drive.h"
#include "robot/output.h"
#include "robot/standard_descriptors.h"
#include "robot/words.h"

namespace {

std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "raised from a signal handler");

// The first Ctrl-C lets the step finish and the conversation end; the
// second gives up whatever waits; a third ends the robot at once, should a
// write to a stalled output hold it.
void on_interrupt(int) {
    if (++g_interrupts == 1) {
        constexpr char notice[] =
            "\nkelvarom_robot: ending the conversation after this step (Ctrl-C again to give up at once)\n";
        const ssize_t written = ::write(STDERR_FILENO, notice, sizeof notice - 1);
        (void)written;
        return;
    }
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
    const robot::parsed_words words = robot::parse_words(std::vector<std::string>(argv + 1, argv + argc));
    if (!words.error.empty()) {
        std::cerr << "kelvarom_robot: " << words.error << "\n" << robot::usage_text();
        return robot::bad_words;
    }
    robot::output out(STDOUT_FILENO);
    if (words.result.help) {
        std::string usage = robot::usage_text();
        usage.pop_back();
        if (out.line(usage)) return robot::all_done;
        std::cerr << "kelvarom_robot: writing standard output failed: " << out.failure() << std::endl;
        return robot::not_all_done;
    }
    struct sigaction interrupt{};
    interrupt.sa_handler = on_interrupt;
    interrupt.sa_flags = SA_RESTART;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    return robot::drive(words.result, robot::waits_from_environment(), g_interrupts, out, std::cerr);
}
