// The content of a network file: its four roots in two passes, and the
// checks a loaded network must pass before it is used.
//
// Pass 1 writes the roots through tracked pointers in the order inputs,
// outputs, classifier buckets, pipeline-13 elements, each with everything it
// holds; pass 2 visits every segment chain again in the same order (the
// buckets in storage order, each its two lists) for the backward links, the
// classifiers' targets, the pointer items and the owner links
// (network_chains.h).
//
// Caller: a save or load session (session.h) on the calling thread. A save
// reads the network and changes nothing; it fails with format_error, before
// anything is written, when a root is absent. A load takes absent (null)
// roots and leaves them null or complete: the reader discards a root whose
// read fails. Pass 1 of a load fails when a root is missing from the file;
// check_network fails on what the passes would trust a list to hold: a ring
// position outside the ring, an input classifier's node count beyond its
// nodes, an echo line or delay line of another length than 4.
#pragma once

#include "net/bucket_table.h"
#include "net/pipeline_lists.h"
#include "persistence/binary_archive.h"

namespace persistence {

struct network_roots {
    ai::input_list*& inputs;
    ai::output_list*& outputs;
    ai::classifier_bucket_table*& buckets;
    ai::pipeline13_list*& pipeline13;
};

inline bool all_present(const network_roots& roots) noexcept {
    return roots.inputs != nullptr && roots.outputs != nullptr && roots.buckets != nullptr &&
           roots.pipeline13 != nullptr;
}

void save_roots(binary_oarchive& ar, const network_roots& roots);
void load_roots(binary_iarchive& ar, const network_roots& roots);
void save_chains(binary_oarchive& ar, const network_roots& roots);
void load_chains(binary_iarchive& ar, const network_roots& roots);
void check_network(const network_roots& roots);

// The length of every echo line and delay line of a working element.
inline constexpr std::int32_t network_line_length = 4;

}  // namespace persistence
