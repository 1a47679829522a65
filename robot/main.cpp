// kelvarom_robot: drives a running kelvarom_controller as the robot
// simulator does (robot/words.h says how).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "robot/drive.h"
#include "robot/words.h"

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

// The first Ctrl-C lets the step finish and the conversation end; the
// handler is reset, so a second one ends the robot at once.
void on_interrupt(int) {
    g_stop = true;
    constexpr char notice[] = "\nkelvarom_robot: ending the conversation after this step (Ctrl-C again to quit at once)\n";
    const ssize_t written = ::write(STDERR_FILENO, notice, sizeof notice - 1);
    (void)written;
}

}  // namespace

int main(int argc, char** argv) {
    const robot::parsed_words words = robot::parse_words(std::vector<std::string>(argv + 1, argv + argc));
    if (!words.error.empty()) {
        std::cerr << "kelvarom_robot: " << words.error << "\n" << robot::usage_text();
        return robot::bad_words;
    }
    if (words.result.help) {
        std::cout << robot::usage_text();
        return robot::every_step_answered;
    }
    struct sigaction interrupt{};
    interrupt.sa_handler = on_interrupt;
    interrupt.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    return robot::drive(words.result, g_stop, std::cout, std::cerr);
}
