/*
 * Finds classifiers by the address they point at and packs their lists in place. The delay
 * elements of the elements due to go are gathered into one sorted vector, and each classifier list
 * of the matching kind is then searched against it. The addresses are read from the elements
 * themselves, so this must run while they still exist. The input or pipeline-13 list is only read
 * here; shrinking it is left to the caller.
 */
#include "net/classifier_targets.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace ai {
namespace {

template <int P>
using target_set = std::vector<const delay_element<P>*>;

// The delay elements of the list's elements from position first on, sorted.
template <int P, class List>
target_set<P> delay_elements_from(List& list, std::int32_t first) {
    target_set<P> targets;
    std::int32_t position = 0;
    for_each_element(list, [&](auto& e) {
        // Counts across segments: with first = 2 and five elements, those at positions 2, 3 and 4
        // are taken.
        if (position++ < first) return;
        for_each_element(e.delay_block.delay_lines, [&](const delay_element<P>& d) { targets.push_back(&d); });
    });
    // The binary search needs this order, and std::less orders pointers into different segments,
    // which a plain < does not promise.
    std::sort(targets.begin(), targets.end(), std::less<>{});
    return targets;
}

// Removes the classifiers whose target is in the set; the others move down
// in order, each with its target (an assignment alone keeps the slot's).
template <class List, int P>
void remove_targeting(List& list, const target_set<P>& targets) noexcept {
    // into and slot mark where the next kept classifier goes, s and i the one being read. From A,
    // B, C, D with B targeted, A stays, C moves to slot 1, D to slot 2, and kept ends at 3.
    auto* into = list.first;
    std::int32_t slot = 0;
    std::int32_t kept = 0;
    for (auto* s = list.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) {
            auto& c = *s->slot(i);
            // A null target is never in the set, so a classifier without one is kept.
            if (std::binary_search(targets.begin(), targets.end(), c.target, std::less<>{})) continue;
            auto& keep = *into->slot(slot);
            if (&keep != &c) {
                keep = c;
                keep.target = c.target;
            }
            ++kept;
            if (++slot == List::capacity) {
                // This becomes null only when every slot of the last segment was kept, and then
                // nothing is left to read.
                into = into->next;
                slot = 0;
            }
        }
    }
    list.shrink_to(kept, true, true);
}

// The classifier lists of every operant output line cell of every output.
template <class Fn>
void for_each_output_line_cell(output_list* outputs, Fn&& fn) {
    walk_elements(outputs, [&fn](output_element& e) {
        for (std::size_t k = 0; k < 4; ++k) {
            for_each_element(e.classifier.echolines.outputcells.operant_output_lines[k], fn);
        }
    });
}

}  // namespace

void drop_classifiers_targeting(input_list& inputs, std::int32_t first, classifier_bucket_table* buckets,
                                output_list* outputs) {
    const target_set<1> targets = delay_elements_from<1>(inputs, std::max(first, 0));
    // Also the way out when first is at or past the end: no classifier list is visited.
    if (targets.empty()) return;
    if (buckets != nullptr) walk_buckets(*buckets, [&](classifier_bucket& b) { remove_targeting(b.inputs, targets); });
    for_each_output_line_cell(outputs, [&](auto& cell) { remove_targeting(cell.assoc_line.inputs, targets); });
}

void drop_classifiers_targeting(pipeline13_list& elements, std::int32_t first, classifier_bucket_table* buckets,
                                output_list* outputs) {
    const target_set<13> targets = delay_elements_from<13>(elements, std::max(first, 0));
    if (targets.empty()) return;
    if (buckets != nullptr) {
        walk_buckets(*buckets, [&](classifier_bucket& b) { remove_targeting(b.operants, targets); });
    }
    for_each_output_line_cell(outputs, [&](auto& cell) { remove_targeting(cell.assoc_line.operants, targets); });
}

}  // namespace ai
