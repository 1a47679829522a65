#include "platform/beep.h"

#include <unistd.h>

#include <atomic>

#include "platform/terminal_output.h"
#include "platform/thread.h"

namespace platform {
namespace {
std::atomic<void (*)()> g_sound{nullptr};
}

void beep(std::uint32_t, std::uint32_t duration_ms) {
    if (void (*sound)() = g_sound.load()) {
        sound();
    } else if (const int terminal = open_terminal_twin(STDOUT_FILENO); terminal >= 0) {
        // Never waits: a terminal that takes nothing now loses the bell.
        const char bell = '\a';
        if (write(terminal, &bell, 1) != 1) {
            // Nobody to tell: the signal is lost, the wait below still holds.
        }
        close(terminal);
    }
    sleep_ms(duration_ms);
}

void set_beep_sound(void (*sound)()) { g_sound = sound; }

}  // namespace platform
