#include "controller/console_terminal.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <curses.h>

#include "runtime/my_thread.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "server/thread_stacks.h"

namespace {

// What an attempt and its caller share; whichever lets go last frees it.
struct opening_job {
    opening_job(const char* term, std::FILE* out, std::FILE* in) : term(term), out(out), in(in) {}

    const std::string term;
    std::FILE* const out;
    std::FILE* const in;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;         // guarded by mutex
    bool left_behind = false;  // guarded by mutex
    curses_opening answer;     // written before done
};

// An attempt's thread exists: no other may touch curses meanwhile.
std::atomic<bool> g_attempt_under_way{false};

curses_opening attempt(const opening_job& job) {
    curses_opening opening;
    const terminal_look_up& look_up = opening.look_up = look_up_terminal(job.term.c_str());
    using outcome = curses_opening::outcome;
    if (!look_up.can_show) {
        opening.result = outcome::cannot_show;
        return opening;
    }
    if (!terminal_size_accepted(look_up.rows, look_up.cols)) {
        opening.result = outcome::too_large;
        return opening;
    }
    if (!terminal_size_accepted(look_up.described_rows, look_up.described_cols)) {
        opening.result = outcome::too_large_described;
        return opening;
    }
    if (!curses_memory_to_open(std::max(look_up.rows, look_up.described_rows),
                               std::max(look_up.cols, look_up.described_cols))) {
        opening.result = outcome::no_memory;
        return opening;
    }
    SCREEN* const opened = newterm(job.term.c_str(), job.out, job.in);
    if (opened == nullptr) {
        opening.result = outcome::no_screen;
        return opening;
    }
    set_escdelay(0);
    // Keys waiting would cut a drawing short, and the frame with it.
    typeahead(-1);
    const bool resized =
        (LINES == look_up.rows && COLS == look_up.cols) || resize_term(look_up.rows, look_up.cols) != ERR;
    // What newterm wrote set the terminal up at the type's own size (its
    // scrolling region, say): it is dropped unsent, and the first drawing
    // sets the terminal up anew at its own size, as after a shell escape.
    endwin();
    if (!resized) {
        delscreen(opened);
        opening.result = outcome::no_memory;
        return opening;
    }
    opening.opened = opened;
    opening.result = outcome::opened;
    return opening;
}

std::uint32_t run_attempt(void* raw) {
    auto* handed = static_cast<std::shared_ptr<opening_job>*>(raw);
    const std::shared_ptr<opening_job> job = std::move(*handed);
    delete handed;
    curses_opening answer;
    try {
        answer = attempt(*job);
    } catch (const std::bad_alloc&) {
        answer.result = curses_opening::outcome::no_memory;
    }
    bool left_behind = false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->answer = answer;
        job->done = true;
        left_behind = job->left_behind;
    }
    job->ended.notify_all();
    if (!left_behind) return 0;
    // Its caller has gone on without a console: what it opened goes, and
    // then the next attempt may begin. A caller that had the answer in time
    // lets the next one begin itself.
    {
        annotated_lock curses(g_curses_lock);
        const curses_allocations mapped;
        if (answer.opened != nullptr) delscreen(answer.opened);
        std::fclose(job->out);
        std::fclose(job->in);
    }
    g_attempt_under_way = false;
    return 0;
}

}  // namespace

// Curses waits out the padding that a terminal's description asks for (with
// no pad character to send instead) by sleeping here, on the drawing's
// thread, which holds the steps behind it; it sleeps for nothing else. The
// terminal is outside the program and takes its time there: the program's
// own napms, which the library's calls reach in its place, waits not at all.
extern "C" int napms(int) { return OK; }

void keep_curses_to_the_checked_size() {
    use_env(FALSE);
    use_tioctl(TRUE);
    struct sigaction action {};
    // Curses installs its own only where it finds the default.
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
}

curses_opening open_curses_within(const char* term, std::FILE* out, std::FILE* in, std::uint32_t bound_ms) {
    curses_opening refused;
    bool idle = false;
    if (!g_attempt_under_way.compare_exchange_strong(idle, true)) {
        refused.result = curses_opening::outcome::still_under_way;
        return refused;
    }
    std::shared_ptr<opening_job> job;
    std::shared_ptr<opening_job>* handed = nullptr;
    try {
        job = std::make_shared<opening_job>(term, out, in);
        handed = new std::shared_ptr<opening_job>(job);
        myThread worker(run_attempt, handed);
        worker.setStackSize(console_open_thread_stack_size);
        worker.start();
    } catch (...) {
        delete handed;
        g_attempt_under_way = false;
        refused.result = curses_opening::outcome::no_thread;
        return refused;
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    if (job->ended.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] { return job->done; })) {
        g_attempt_under_way = false;
        return job->answer;
    }
    job->left_behind = true;
    refused.result = curses_opening::outcome::too_slow;
    return refused;
}
