// The network file target's starting corpus: the running shape, one without
// elements, and one with classifiers, targets and pointer lists.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "network/network.h"

namespace {

using pc = ai::pipelines_collection;

// Saves net as it stands at the call, so the order of the changes between calls decides what each
// seed holds.
void add_network_seed(std::vector<fuzz::seed>& seeds, ai::operant_kelvar1_with_echolines_ct& net, const char* name) {
    std::ostringstream saved(std::ios::binary);
    net.save_to_stream(saved);
    seeds.push_back({name, std::move(saved).str()});
}

}  // namespace

namespace fuzz {

std::vector<seed> network_file_seeds() {
    std::vector<seed> seeds;
    ai::operant_kelvar1_with_echolines_ct net;
    add_network_seed(seeds, net, "empty");

    // The classifier steps further down take element 0 of the input, output and pipeline-13 lists,
    // so these three calls must come before them.
    net.resize_pipeline1_level2(1);
    net.resize_pipeline3_level2(1);
    net.resize_pipeline13_level2_locked();
    add_network_seed(seeds, net, "one_of_each");

    // Counted in array order this is bucket 1 x 256 + 2 x 64 + 3 x 16 + 0 x 4 + 1 = 433 of 0 to
    // 1023.
    auto& bucket = pc::classifier_buckets->buckets[1][2][3][0][1];
    bucket.operants.emplace_back()->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(2);
    bucket.inputs.emplace_back()->target = pc::input_element_at(0)->delay_block.delay_lines.at(1);
    auto& cell = *pc::output_element_at(0)->classifier.echolines.outputcells.operant_output_lines[1].at(0);
    cell.assoc_line.operants.emplace_back()->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(0);
    // Keeps the null target an append gives, so the seed also has a classifier that predicts into
    // nothing.
    cell.assoc_line.inputs.emplace_back();
    auto& items = pc::input_element_at(0)->delay_block.delay_lines.at(3)->cell_14.assoc_cells;
    items.set_container(pc::input_element_at(0));
    items.emplace_back()->bucket = &bucket;
    items.emplace_back();
    add_network_seed(seeds, net, "classifiers");

    // Goes on with the same network: inputs grow from 1 to 3, outputs from 1 to 2.
    net.resize_pipeline1_level2(3);
    net.resize_pipeline3_level2(2);
    add_network_seed(seeds, net, "running");
    return seeds;
}

}  // namespace fuzz
