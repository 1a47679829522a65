#include "runtime/my_log.h"

#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/clock.h"
#include "runtime/console_report.h"
#include "runtime/static_init_order.h"

// Logs are static objects of the program and may print before main.
KV_STATIC_RANK(KV_RANK_IOSTREAMS) static std::ios_base::Init g_iostreams_first;

namespace {
constexpr const char* k_default_log = "syslog.log";
constexpr std::int32_t k_level_off = 4;
}  // namespace

myLog::myLog() : std::ostream(&buffer), startTime(platform::run_clock_seconds()) { open(k_default_log); }

myLog::myLog(const std::string& name) : std::ostream(&buffer), startTime(platform::run_clock_seconds()) { open(name); }

myLog::myLog(const std::string& name, std::int32_t level)
    : std::ostream(&buffer), level(level), startTime(platform::run_clock_seconds()) {
    if (level >= k_level_off) setstate(std::ios_base::badbit);
    open(name);
}

myLog::myLog(const std::string& name, held_log_t) : std::ostream(&buffer), startTime(platform::run_clock_seconds()) {
    fileName = name.empty() ? k_default_log : name;
    buffer.hold(fileName);
    writeHeader(false);
}

myLog::~myLog() { close(); }

void myLog::close() {
    if (!buffer.is_open()) return;
    buffer.admit_closer();
    // A held log leaves no trace: its footer would be dropped with the rest.
    if (level < k_level_off && !buffer.is_held()) {
        clear();
        *this << '\n' << std::flush;
        writeHeader(true);
    }
    if (!buffer.close()) setstate(std::ios_base::failbit);
}

void myLog::seal() { buffer.seal(); }

void myLog::open(const std::string& name) { openFile(name, std::ios_base::out); }

void myLog::openAppend(const std::string& name) { openFile(name, std::ios_base::app); }

void myLog::openFile(const std::string& name, std::ios_base::openmode mode) {
    // A failed open leaves the log off only until its owner opens another
    // file: the test-series file may well open where "syslog.log" did not,
    // and each failure names its own file.
    if (levelBeforeFailedOpen >= 0) {
        level = levelBeforeFailedOpen;
        levelBeforeFailedOpen = -1;
    }
    if (level >= k_level_off) return;
    clear();
    const std::string path = name.empty() ? k_default_log : name;
    // The open closes the file before; lines lost there are the buffer's to
    // tell, and do not make this open a failure.
    if (!buffer.open(path, (mode & std::ios_base::app) != 0)) {
        failedOpen(path, buffer.open_error());
        return;
    }
    fileName = path;
    writeHeader(false);
}

void myLog::openHeld() {
    if (!buffer.is_held()) return;
    if (!buffer.open_held()) failedOpen(fileName, buffer.open_error());
}

void myLog::failedOpen(const std::string& path, int error) {
    console_report("ERROR: Log file " + own(path) + " could not be opened for write access (" +
                   outside(std::generic_category().message(error)) + ").\n");
    levelBeforeFailedOpen = level;
    level = k_level_off;
    setstate(std::ios_base::badbit);
}

std::string myLog::getDateTimeText(bool forFileName) const {
    const platform::local_time now = platform::to_local_time(platform::unix_time());
    const int year = now.year % 100;
    char date[32];
    char time[32];
    char text[8192];
    if (forFileName) {
        std::snprintf(date, sizeof date, "%02d.%02d.%02d", now.month, now.day, year);
        std::snprintf(time, sizeof time, "%02d-%02d-%02d", now.hour, now.minute, now.second);
        std::snprintf(text, sizeof text, "%s - %s", date, time);
    } else {
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, year);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
        std::snprintf(text, sizeof text, "DATE: %s - %s%30s", date, time, fileName.c_str());
    }
    return text;
}

void myLog::writeHeader(bool withExecutionTime) {
    if (level >= k_level_off) return;
    clear();
    *this << getDateTimeText(false) << '\n' << std::flush << '\n' << std::flush;
    if (withExecutionTime) *this << executionTimeText() << '\n' << std::flush;
}

std::string myLog::executionTimeText() const {
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    getExecutionTime(minutes, seconds);
    char text[64];
    std::snprintf(text, sizeof text, "Execution time: %d minutes %d seconds", minutes, seconds);
    return text;
}

void myLog::getExecutionTime(std::int32_t& minutes, std::int32_t& seconds) const {
    // On the run clock: a wall clock stepped meanwhile changes the dates, not
    // the length.
    const std::int64_t elapsed = platform::run_clock_seconds() - startTime;
    minutes = static_cast<std::int32_t>(elapsed / 60);
    seconds = static_cast<std::int32_t>(elapsed % 60);
}

void myLog::restartClock() {
    startTime = platform::run_clock_seconds();
    level = 1;
    levelBeforeFailedOpen = -1;
}
