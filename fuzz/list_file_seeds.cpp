// Writes a few valid list files into the directory given, as the fuzz
// target's starting corpus.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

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

void write(const std::string& path, fuzz::landscape_list& list, int links) {
    fuzz::list_file file;
    file.landscapes = std::move(list);  // lent for the save
    file.holder.v = links;
    file.holder.items.set_container(&file.holder);
    for (int i = 0; i < links; ++i) file.holder.items.emplace_back()->bits = static_cast<std::uint32_t>(i);
    std::ostringstream saved(std::ios::binary);
    fuzz::save_list_file(saved, file);
    file.holder.items.clear();
    list = std::move(file.landscapes);

    // A seed that does not load back to the same bytes would start the fuzzer
    // off the format.
    fuzz::list_file loaded;
    std::istringstream in(saved.str(), std::ios::binary);
    fuzz::load_list_file(in, loaded);
    std::ostringstream again(std::ios::binary);
    fuzz::save_list_file(again, loaded);
    loaded.clear();
    if (again.str() != saved.str()) {
        std::fprintf(stderr, "%s: does not load back to the same bytes\n", path.c_str());
        std::exit(1);
    }
    std::ofstream(path, std::ios::binary) << saved.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int shapes[][3] = {{0, 0, 0}, {1, 0, 1}, {1, 3, 0}, {3, 2, 5}, {146, 1, 0}, {2, 1022, 101}};
    int n = 0;
    fuzz::landscape_list all;
    for (const auto& shape : shapes) {
        fuzz::landscape_list one;
        add_landscape(one, shape[0], shape[1]);
        write(dir + "/seed" + std::to_string(n++), one, shape[2]);
        add_landscape(all, shape[0], shape[1]);
        one.clear();
    }
    write(dir + "/seed" + std::to_string(n++), all, 250);
    fuzz::landscape_list none;
    write(dir + "/seed" + std::to_string(n++), none, 0);
    all.clear();
    return 0;
}
