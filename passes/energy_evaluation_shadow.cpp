/*
 * Compares a memo answer with a full evaluation, bit for bit. shadow_check works in a fixed order:
 * it copies the cells' bytes and the appended terms, runs evaluate_net_energy over the same
 * network, then compares energy, terms and cells and hands the outcome to record. The copies have
 * to come first because the full run overwrites those cells. Snapshot and comparison share
 * for_each_written_cell, so a byte's offset alone tells which cell it belongs to. The counters and
 * the first description are guarded by g_mutex, while the on/off flag is an atomic read without
 * it.
 */
#include "passes/energy_evaluation_shadow.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "containers/energy_records.h"
#include "net/pipelines_collection.h"
#include "passes/list_bounds.h"

namespace ai {
namespace {

using pc = pipelines_collection;

std::atomic<bool> g_on{false};
std::mutex g_mutex;
evaluation_shadow_results g_results;
std::int64_t g_evaluations = 0;

// Where a run of written bytes lies, for the description of a difference.
struct cell_place {
    const char* what;  // "input", "output", "pipeline-13 element"
    std::int32_t element;
    const char* part;    // "activation", a current record, a delay element's cell
    std::int32_t index;  // line or delay element; -1 for none
};

// fn(place, address, size) for every cell an evaluation writes, always in
// the same order.
template <class Fn>
void for_each_written_cell(Fn&& fn) {
    // A line for which first_element gives null contributes no bytes, so the length of a snapshot
    // depends on which lines hold a cell.
    auto records = [&fn](const char* what, std::int32_t element, auto& classifier) {
        fn(cell_place{what, element, "activation", -1}, &classifier.activation, sizeof classifier.activation);
        auto& lines = classifier.echolines.outputcells;
        if (auto* cell = first_element(lines.operant_line)) {
            fn(cell_place{what, element, "current record of the operant line", -1}, &cell->value, sizeof cell->value);
        }
        for (std::int32_t k = 0; k < 4; ++k) {
            if (auto* cell = first_element(lines.operant_output_lines[k])) {
                fn(cell_place{what, element, "current record of operant output line", k}, &cell->value,
                   sizeof cell->value);
            }
        }
    };
    auto delays = [&fn](const char* what, std::int32_t element, auto& line) {
        // k runs on across the segments while i restarts in each, so the reported index is the
        // element's position in the whole line.
        std::int32_t k = 0;
        for (auto* s = line.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i, ++k) {
                auto& d = *s->slot(i);
                fn(cell_place{what, element, "flag of delay element", k}, &d.flag, sizeof d.flag);
                fn(cell_place{what, element, "cell_11 of delay element", k}, &d.cell_11, sizeof d.cell_11);
                fn(cell_place{what, element, "cell_12 of delay element", k}, &d.cell_12, sizeof d.cell_12);
                fn(cell_place{what, element, "cell_13 of delay element", k}, &d.cell_13, sizeof d.cell_13);
                fn(cell_place{what, element, "cell_14 of delay element", k}, &d.cell_14, sizeof d.cell_14);
            }
        }
    };
    std::int32_t n = 0;
    pc::for_each_input_element([&](input_element& e) { records("input", n++, e.input_cell.classifier); });
    n = 0;
    pc::for_each_output_element([&](output_element& e) { records("output", n++, e.classifier); });
    n = 0;
    pc::for_each_pipeline13_element(
        [&](pipeline13_element& e) { delays("pipeline-13 element", n++, e.delay_block.delay_lines); });
    // The inputs are walked a second time for their delay elements; n restarts so that both walks
    // give an input the same number.
    n = 0;
    pc::for_each_input_element([&](input_element& e) { delays("input", n++, e.delay_block.delay_lines); });
}

void take_snapshot(std::vector<unsigned char>& bytes) {
    bytes.clear();
    for_each_written_cell([&bytes](const cell_place&, const void* p, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + size);
    });
}

// The first cell whose bytes differ from the snapshot; "" when none.
std::string first_changed_cell(const std::vector<unsigned char>& before) {
    std::string found;
    std::size_t offset = 0;
    for_each_written_cell([&](const cell_place& place, const void* p, std::size_t size) {
        // The walk cannot be stopped from here, so once a difference is found the remaining calls
        // return at once and the first one stands.
        if (!found.empty()) return;
        // Tested before the bytes are compared, since a cell that appeared after the snapshot
        // would be read past its end.
        if (offset + size > before.size()) {
            found = "the cells' layout changed";
            return;
        }
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < size; ++i) {
            if (b[i] == before[offset + i]) continue;
            // Reads like "cell_13 of delay element 3 of input 0", or "activation of output 2" when
            // index is -1.
            found = std::string(place.part) + (place.index >= 0 ? " " + std::to_string(place.index) : "") + " of " +
                    place.what + " " + std::to_string(place.element);
            break;
        }
        offset += size;
    });
    // A walk shorter than the snapshot does not trip the test above: with 40 bytes saved and 36
    // visited, the loss shows up only here.
    if (found.empty() && offset != before.size()) found = "the cells' layout changed";
    return found;
}

std::string bits_text(float x) {
    char text[64];
    // Nine significant digits tell any two finite floats apart; the hexadecimal word also
    // separates NaNs. 1.0 gives "1 (0x3f800000)".
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(x), std::bit_cast<std::uint32_t>(x));
    return text;
}

void record(const std::string& difference) {
    const std::lock_guard lock(g_mutex);
    ++g_results.compared;
    ++g_evaluations;
    if (difference.empty()) return;
    // The count before the increment is tested, so one description is kept until the results are
    // cleared. g_evaluations was raised above, which numbers the evaluations from 1.
    if (g_results.differences++ == 0) {
        g_results.first_difference = "evaluation " + std::to_string(g_evaluations) + ": " + difference;
    }
}

}  // namespace

void set_evaluation_shadow(bool on) {
    const std::lock_guard lock(g_mutex);
    g_results = {};
    g_evaluations = 0;
    g_on = on;
}

bool evaluation_shadow_on() noexcept { return g_on.load(std::memory_order_relaxed); }

evaluation_shadow_results evaluation_shadow_report() {
    const std::lock_guard lock(g_mutex);
    return g_results;
}

void shadow_check(const energy_evaluation& evaluation, float energy, std::int32_t first_term, const char* how) {
    // Kept per thread so that repeated checks reuse the buffer's capacity; take_snapshot clears it
    // first.
    static thread_local std::vector<unsigned char> memo_cells;
    take_snapshot(memo_cells);

    std::vector<float> memo_terms;
    if (evaluation.level_record != nullptr) {
        auto& levels = evaluation.level_record->levels;
        // Entries before first_term were not appended by this answer. With first_term 12 and 20
        // levels, 8 terms are copied.
        for (std::int32_t t = first_term; t < levels.size(); ++t) memo_terms.push_back(levels.at(t)->value);
    }

    owned_level_record full_terms;
    energy_evaluation full = evaluation;
    // The full run writes its terms to a private record; with the caller's record it would append
    // them there a second time.
    if (full.level_record != nullptr) full.level_record = &full_terms.record;
    const float full_energy = evaluate_net_energy(full);

    std::string difference;
    // Bits are compared because == would accept +0.0 for -0.0 and reject two identical NaNs.
    if (std::bit_cast<std::uint32_t>(full_energy) != std::bit_cast<std::uint32_t>(energy)) {
        difference = "energy " + bits_text(energy) + ", in full " + bits_text(full_energy);
    } else if (evaluation.level_record != nullptr &&
               static_cast<std::size_t>(full_terms.record.levels.size()) != memo_terms.size()) {
        difference = std::to_string(memo_terms.size()) + " terms appended, in full " +
                     std::to_string(full_terms.record.levels.size());
    } else {
        // The counts agree here, or there is no level record and memo_terms is empty, so t is
        // valid in both lists.
        for (std::size_t t = 0; t < memo_terms.size() && difference.empty(); ++t) {
            const float f = full_terms.record.levels.at(static_cast<std::int32_t>(t))->value;
            if (std::bit_cast<std::uint32_t>(f) != std::bit_cast<std::uint32_t>(memo_terms[t])) {
                difference = "term " + std::to_string(t) + " " + bits_text(memo_terms[t]) + ", in full " + bits_text(f);
            }
        }
    }
    if (difference.empty()) difference = first_changed_cell(memo_cells);
    // The prefix is added only to a real difference, because record takes an empty string as
    // agreement.
    if (!difference.empty()) difference = std::string(how) + ": " + difference;
    record(difference);
}

}  // namespace ai
