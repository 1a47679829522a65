// Writes a few network files into the directory given, as the network fuzz
// target's starting corpus: the running shape, one without elements, and one
// with classifiers, targets and pointer lists.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "network/network.h"

namespace {

using pc = ai::pipelines_collection;

void write(ai::operant_kelvar1_with_echolines_ct& net, const std::string& path) {
    std::ostringstream saved(std::ios::binary);
    net.save_to_stream(saved);
    std::ofstream(path, std::ios::binary) << saved.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    ai::operant_kelvar1_with_echolines_ct net;
    write(net, dir + "/empty");

    net.resize_pipeline1_level2(1);
    net.resize_pipeline3_level2(1);
    net.resize_pipeline13_level2_locked();
    write(net, dir + "/one_of_each");

    auto& bucket = pc::classifier_buckets->buckets[1][2][3][0][1];
    bucket.operants.emplace_back()->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(2);
    bucket.inputs.emplace_back()->target = pc::input_element_at(0)->delay_block.delay_lines.at(1);
    auto& cell = *pc::output_element_at(0)->classifier.echolines.outputcells.operant_output_lines[1].at(0);
    cell.assoc_line.operants.emplace_back()->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(0);
    cell.assoc_line.inputs.emplace_back();
    auto& items = pc::input_element_at(0)->delay_block.delay_lines.at(3)->cell_14.assoc_cells;
    items.set_container(pc::input_element_at(0));
    items.emplace_back()->bucket = &bucket;
    items.emplace_back();
    write(net, dir + "/classifiers");

    net.resize_pipeline1_level2(3);
    net.resize_pipeline3_level2(2);
    write(net, dir + "/running");
    return 0;
}
