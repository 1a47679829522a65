#include "passes/energy_evaluation_memo.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "containers/settings.h"
#include "net/pipelines_collection.h"
#include "passes/energy_evaluation_shadow.h"

namespace ai {
namespace {

using pc = pipelines_collection;

// fn(delay element) over the pipeline-13 elements' delay elements, then the
// inputs', in list order: the cells whose predictions an evaluation writes.
template <class Fn>
void for_each_evaluation_delay(Fn&& fn) {
    pc::for_each_pipeline13_element([&fn](pipeline13_element& e) {
        for (auto* s = e.delay_block.delay_lines.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i));
        }
    });
    pc::for_each_input_element([&fn](input_element& e) {
        for (auto* s = e.delay_block.delay_lines.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i));
        }
    });
}

std::uint64_t hash_words(const std::uint32_t* words, std::int32_t n) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        h ^= words[i];
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

std::uint32_t bits(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }

void put_pair(float*& row, const cell_value& v) noexcept {
    *row++ = v.weighted_sum;
    *row++ = v.weight;
}

void get_pair(const float*& row, cell_value& v) noexcept {
    v.weighted_sum = *row++;
    v.weight = *row++;
}

constexpr std::size_t k_first_slots = 1024;

}  // namespace

// --- table ---

void energy_evaluation_memo::table::shape(std::int32_t key_words, std::int32_t row_floats) {
    key_words_ = key_words;
    row_floats_ = row_floats;
    if (slots_.empty()) slots_.assign(k_first_slots, 0);
    clear();
}

void energy_evaluation_memo::table::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
    hashes_.clear();
    keys_.clear();
    rows_.clear();
}

float* energy_evaluation_memo::table::find(const std::uint32_t* key, std::uint64_t hash) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::int32_t entry = slots_[s];
        if (entry == 0) return nullptr;
        const auto i = static_cast<std::size_t>(entry - 1);
        if (hashes_[i] == hash &&
            std::memcmp(&keys_[i * static_cast<std::size_t>(key_words_)], key,
                        static_cast<std::size_t>(key_words_) * sizeof(std::uint32_t)) == 0) {
            return &rows_[i * static_cast<std::size_t>(row_floats_)];
        }
    }
}

float* energy_evaluation_memo::table::insert(const std::uint32_t* key, std::uint64_t hash) {
    if (static_cast<std::size_t>(used_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = ++used_;
    hashes_.push_back(hash);
    keys_.insert(keys_.end(), key, key + key_words_);
    rows_.resize(rows_.size() + static_cast<std::size_t>(row_floats_));
    // Through data(): a table of zero-width rows has no element to index.
    return rows_.data() + (rows_.size() - static_cast<std::size_t>(row_floats_));
}

void energy_evaluation_memo::table::rehash(std::size_t slot_count) {
    slots_.assign(slot_count, 0);
    const std::size_t mask = slot_count - 1;
    for (std::int32_t i = 0; i < used_; ++i) {
        std::size_t s = hashes_[static_cast<std::size_t>(i)] & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = i + 1;
    }
}

// --- memo ---

void energy_evaluation_memo::open() {
    delay_count_ = 0;
    for_each_evaluation_delay([this](auto&) { ++delay_count_; });
    const std::int32_t inputs = pc::pipeline1_level2_count();
    const std::int32_t outputs = pc::pipeline3_level2_count();
    cell_count_ = pc::pipeline13_level2_count() + inputs;
    prediction_key_words_ = 1 + 8 * inputs + 4 * outputs;
    key_.assign(static_cast<std::size_t>(prediction_key_words_ + 1 + 2 * inputs), 0);
    cell_energies_.assign(static_cast<std::size_t>(cell_count_), 0.0f);
    predictions_.shape(prediction_key_words_, 2 * delay_count_);
    energies_.shape(static_cast<std::int32_t>(key_.size()), 1 + cell_count_ + 4 * delay_count_);
    counts_ = {};
    open_ = true;
}

// The prediction key: the bucket walk's form, then every input's and
// output's activation; the energy key adds the levels mode and the inputs'
// start pairs.
void energy_evaluation_memo::build_key() {
    std::uint32_t* k = key_.data() + 1;
    pc::for_each_input_element([&k](const input_element& e) {
        for (std::size_t j = 0; j < 8; ++j) *k++ = bits(e.input_cell.classifier.activation[j]);
    });
    pc::for_each_output_element([&k](const output_element& e) {
        for (std::size_t j = 0; j < 4; ++j) *k++ = bits(e.classifier.activation[j]);
    });
    ++k;  // the levels mode
    pc::for_each_input_element([&k](const input_element& e) {
        const cell_value& start = use_trial_values ? e.input_cell.trial_value : e.input_cell.value;
        *k++ = bits(start.weighted_sum);
        *k++ = bits(start.weight);
    });
}

void energy_evaluation_memo::store_predictions(float* row) const noexcept {
    for_each_evaluation_delay([&row](auto& d) { put_pair(row, d.cell_13.prediction); });
}

void energy_evaluation_memo::load_predictions(const float* row) const noexcept {
    for_each_evaluation_delay([&row](auto& d) { get_pair(row, d.cell_13.prediction); });
}

void energy_evaluation_memo::store_trajectories(float* row) const noexcept {
    for_each_evaluation_delay([&row](auto& d) { put_pair(row, d.cell_14.prediction); });
}

void energy_evaluation_memo::load_trajectories(const float* row) const noexcept {
    for_each_evaluation_delay([&row](auto& d) { get_pair(row, d.cell_14.prediction); });
}

float energy_evaluation_memo::evaluate(const energy_evaluation& evaluation) {
    if (!open_ || evaluation.calibration != nullptr || net_trace_enabled != 0) {
        ++counts_.full;
        return evaluate_net_energy(evaluation);
    }
    if (!evaluation_shadow_on()) return answer(evaluation);
    const std::int32_t first_term = evaluation.level_record != nullptr ? evaluation.level_record->levels.size() : 0;
    const counts before = counts_;
    const float energy = answer(evaluation);
    const char* how = counts_.energy_hits != before.energy_hits           ? "the energies reused"
                      : counts_.prediction_hits != before.prediction_hits ? "the predictions reused"
                                                                          : "evaluated";
    shadow_check(evaluation, energy, first_term, how);
    return energy;
}

float energy_evaluation_memo::answer(const energy_evaluation& evaluation) {
    encode_evaluation_cells();
    key_[0] = evaluation.use_current ? 1u : 0u;
    key_[static_cast<std::size_t>(prediction_key_words_)] = static_cast<std::uint32_t>(evaluation.levels_mode);
    build_key();

    // Mode 0 reads the baseline's terms, which the key does not hold.
    const bool energies_usable = evaluation.levels_mode != 0;
    const std::uint64_t energy_hash =
        energies_usable ? hash_words(key_.data(), static_cast<std::int32_t>(key_.size())) : 0;
    if (energies_usable) {
        if (const float* row = energies_.find(key_.data(), energy_hash)) {
            ++counts_.energy_hits;
            const float* cells = row + 1;
            if (evaluation.level_record != nullptr) {
                for (std::int32_t c = 0; c < cell_count_; ++c) evaluation.level_record->append_level(cells[c]);
            }
            load_predictions(cells + cell_count_);
            load_trajectories(cells + cell_count_ + 2 * delay_count_);
            return row[0];
        }
    }

    const std::uint64_t prediction_hash = hash_words(key_.data(), prediction_key_words_);
    if (const float* row = predictions_.find(key_.data(), prediction_hash)) {
        ++counts_.prediction_hits;
        load_predictions(row);
    } else {
        ++counts_.full;
        predict_evaluation_cells(evaluation);
        store_predictions(predictions_.insert(key_.data(), prediction_hash));
    }
    const float energy = sum_evaluation_energies(evaluation, cell_energies_.data());
    if (energies_usable) {
        float* row = energies_.insert(key_.data(), energy_hash);
        row[0] = energy;
        std::copy(cell_energies_.begin(), cell_energies_.end(), row + 1);
        store_predictions(row + 1 + cell_count_);
        store_trajectories(row + 1 + cell_count_ + 2 * delay_count_);
    }
    return energy;
}

}  // namespace ai
