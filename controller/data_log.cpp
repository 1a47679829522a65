/*
 * Writes a list's leading values as one tab-separated line.
 */
#include "controller/data_log.h"

#include <cstdint>

namespace {

constexpr std::int32_t k_logged_outputs = 3;

}  // namespace

void write_data_log_line(std::ostream& log, linked_list::segmented_linked_list_customsize<ai::cell_value>& values) {
    const std::int32_t held = values.size();
    for (std::int32_t i = 0; i < k_logged_outputs; ++i) {
        // With two pairs held, i = 2 writes 0 without calling at(2).
        log << (i < held ? values.at(i)->get_value() : 0.0f) << '\t';
    }
    log << '\n' << std::flush;
}
