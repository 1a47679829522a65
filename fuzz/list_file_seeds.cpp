// Writes a few valid list files into the directory given, as the fuzz
// target's starting corpus.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/list_file.h"

namespace {

void add_landscape(fuzz::landscape_list& list, int records, int terms) {
    ai::operant_input_energy_levels_struct* set = list.emplace_back();
    set->term_count = terms;
    set->best_energy = -1.5f;
    set->best_value = 0.25f;
    set->gap = 0.125f;
    for (int r = 0; r < records; ++r) {
        ai::operant_input_energy_level_struct* record = set->records.emplace_back();
        record->value = static_cast<float>(r);
        record->resize_levels(terms);
        for (int t = 0; t < terms; ++t) record->levels.at(t)->value = static_cast<float>(r * 10 + t);
    }
}

void write(const std::string& path, const fuzz::landscape_list& list) {
    std::ofstream out(path, std::ios::binary);
    fuzz::save_list_file(out, list);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int shapes[][2] = {{0, 0}, {1, 0}, {1, 3}, {3, 2}, {146, 1}, {2, 1022}};
    int n = 0;
    fuzz::landscape_list all;
    for (const auto& shape : shapes) {
        fuzz::landscape_list one;
        add_landscape(one, shape[0], shape[1]);
        write(dir + "/seed" + std::to_string(n++), one);
        add_landscape(all, shape[0], shape[1]);
        one.clear();
    }
    write(dir + "/seed" + std::to_string(n++), all);
    write(dir + "/seed" + std::to_string(n++), fuzz::landscape_list{});
    all.clear();
    return 0;
}
