/*
 * Writes a network's four roots and then their chains, and checks the structure of a loaded
 * network. Saving takes two calls, save_roots and then save_chains on the same archive, because
 * the second pass writes references to objects the first has put there. The checks are separate
 * from the archive: check_network walks the element lists and throws format_error at the first
 * value out of range, naming the element by kind and index.
 */
#include "persistence/network_content.h"

#include <cstdint>
#include <string>

#include "persistence/alloc_policy.h"
#include "persistence/bucket_table_forms.h"
#include "persistence/element_forms.h"
#include "persistence/format_error.h"
#include "persistence/list_forms.h"
#include "persistence/network_chains.h"

namespace persistence {
namespace {

// The order must match load_chains, which reads the same chains back one after another. The roots
// are dereferenced unchecked, so the caller tests all_present first.
void visit_roots(binary_oarchive& ar, const network_roots& roots) {
    visit_chain(ar, *roots.inputs);
    visit_chain(ar, *roots.outputs);
    visit_bucket_table(ar, *roots.buckets);
    visit_chain(ar, *roots.pipeline13);
}

// What the checks name when they refuse something.
struct place {
    const char* element;
    std::int32_t index;
    std::string text(const char* part) const {
        return std::string(element) + " " + std::to_string(index) + ": " + part;
    }
};

// Position -1 is accepted even for an empty ring. With 4 records the valid positions are -1 to 3;
// with 0 records only -1 passes.
template <class Ring>
void check_ring(const Ring& ring, const place& where, const char* name) {
    const std::int32_t records = ring.size();
    if (ring.position < -1 || ring.position >= records)
        throw format_error(where.text(name) + " position " + std::to_string(ring.position) + " outside its " +
                           std::to_string(records) + " records");
}

template <class List>
void check_length(const List& line, const place& where, const char* name) {
    if (line.size() != network_line_length)
        throw format_error(where.text(name) + " of " + std::to_string(line.size()) + " cells, not " +
                           std::to_string(network_line_length));
}

// A node count equal to N passes, since it is a count and not an index.
template <class Classifier>
void check_echolines(const Classifier& classifier, const place& where) {
    if (classifier.node_count < 0 || classifier.node_count > Classifier::N)
        throw format_error(where.text("node count ") + std::to_string(classifier.node_count) + " of " +
                           std::to_string(Classifier::N) + " nodes");
    const auto& block = classifier.echolines;
    check_ring(block.ring, where, "echo ring");
    for (std::size_t k = 0; k < 4; ++k) check_length(block.outputcells.output_lines[k], where, "output line");
    check_length(block.outputcells.operant_line, where, "operant line");
    for (std::size_t k = 0; k < 4; ++k)
        check_length(block.outputcells.operant_output_lines[k], where, "operant output line");
}

template <class Block>
void check_delay_block(const Block& block, const place& where) {
    check_ring(block.ring, where, "delay ring");
    check_length(block.delay_lines, where, "delay line");
}

template <class List, class Check>
void check_elements(const List& list, const char* element, Check&& check) {
    // The index runs on across segments: after a first segment of 3 items, the next segment's
    // first item is number 3. An empty list passes without a call to check.
    std::int32_t i = 0;
    for (const auto* s = list.first; s != nullptr; s = s->next) {
        for (std::int32_t k = 0; k < s->count; ++k, ++i) check(*s->slot(k), place{element, i});
    }
}

}  // namespace

void save_roots(binary_oarchive& ar, const network_roots& roots) {
    clear_pool_request();
    // Tested before the first write, so a refused save leaves no partial root in the archive.
    if (!all_present(roots)) throw format_error("a network without all four roots is not saved");
    ar << roots.inputs;
    ar << roots.outputs;
    ar << roots.buckets;
    ar << roots.pipeline13;
}

void save_chains(binary_oarchive& ar, const network_roots& roots) {
    if (!all_present(roots)) throw format_error("a network without all four roots is not saved");
    visit_roots(ar, roots);
}

// Of the bucket table only its presence is tested; output elements have no delay block to check.
void check_network(const network_roots& roots) {
    if (!all_present(roots)) throw format_error("a root of the network is missing");
    check_elements(*roots.inputs, "input element", [](const ai::input_element& e, const place& where) {
        check_echolines(e.input_cell.classifier, where);
        check_delay_block(e.delay_block, where);
    });
    check_elements(*roots.outputs, "output element", [](const ai::output_element& e, const place& where) {
        check_echolines(e.classifier, where);
    });
    check_elements(*roots.pipeline13, "pipeline-13 element", [](const ai::pipeline13_element& e, const place& where) {
        check_delay_block(e.delay_block, where);
    });
}

}  // namespace persistence
