// The list file target's starting corpus: a few valid list files.
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/list_file.h"
#include "fuzz/seeds.h"

namespace {

// Appends one landscape with the given number of records, each holding the given number of terms;
// zero records still adds the landscape itself.
void add_landscape(fuzz::landscape_list& list, int records, int terms) {
    ai::operant_input_energy_levels_struct* set = list.emplace_back();
    set->term_count = terms;
    set->best_energy = -1.5f;
    set->best_value = 0.25f;
    set->gap = 0.125f;
    for (int r = 0; r < records; ++r) {
        ai::operant_input_energy_level_struct* record = set->records.emplace_back();
        record->value = static_cast<float>(r);
        // The levels must exist before at(t) can fill them. Record 1, term 2 gets the value 12.
        record->resize_levels(terms);
        for (int t = 0; t < terms; ++t) record->levels.at(t)->value = static_cast<float>(r * 10 + t);
    }
}

// Saves the list with an owner list of the given number of links, proves that the bytes survive a
// load and a second save, and appends them as a seed. The caller gets its landscapes back and
// still has to clear them.
void add_list_seed(std::vector<fuzz::seed>& seeds, fuzz::landscape_list& list, int links) {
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
    // Numbered by the seeds already present, so the first is seed0.
    const std::string name = "seed" + std::to_string(seeds.size());
    if (again.str() != saved.str()) throw std::runtime_error(name + ": does not load back to the same bytes");
    seeds.push_back({name, saved.str()});
}

}  // namespace

namespace fuzz {

std::vector<seed> list_file_seeds() {
    std::vector<seed> seeds;
    // Each row gives records, terms and links.
    const int shapes[][3] = {{0, 0, 0}, {1, 0, 1}, {1, 3, 0}, {3, 2, 5}, {146, 1, 0}, {2, 1022, 101}};
    fuzz::landscape_list all;
    for (const auto& shape : shapes) {
        fuzz::landscape_list one;
        add_landscape(one, shape[0], shape[1]);
        add_list_seed(seeds, one, shape[2]);
        // The same shape also joins the combined list, which ends up with six landscapes in one
        // seed.
        add_landscape(all, shape[0], shape[1]);
        one.clear();
    }
    add_list_seed(seeds, all, 250);
    // Unlike the shape of three zeros, which still has one landscape, this seed has none.
    fuzz::landscape_list none;
    add_list_seed(seeds, none, 0);
    all.clear();
    return seeds;
}

}  // namespace fuzz
