#include "passes/energy_evaluation_memo.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "containers/settings.h"
#include "net/pipelines_collection.h"
#include "passes/energy_evaluation_shadow.h"
#include "passes/value_encoding.h"

namespace ai {
namespace {

using pc = pipelines_collection;

// Two words at a time, so that the chain through the multiplications is
// half the key long.
std::uint64_t hash_words(const std::uint32_t* words, std::int32_t n) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n);
    std::int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        std::uint64_t v = (static_cast<std::uint64_t>(words[i + 1]) << 32) | words[i];
        v *= 0xFF51AFD7ED558CCDull;
        h = (h ^ v ^ (v >> 29)) * 0xC4CEB9FE1A85EC53ull;
    }
    if (i < n) h = (h ^ words[i]) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

std::uint32_t bits(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }

constexpr std::size_t k_first_slots = 1024;
constexpr std::size_t k_link_places = 2048;  // a power of two

}  // namespace

// What the memo keeps while it is open.
struct energy_evaluation_memo::state {
    // An input's or output's encoding as the memo last left it in the cell.
    struct encoded_cell {
        std::uint32_t pair[2] = {0, 0};
        bool held = false;  // the cell holds the encoding of pair
        std::uint32_t id = 0;
        // An output's node values, which its encodings read.
        float node_values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The activations this cell took since the memo opened, lane words
        // each; an activation's number is its place here.
        std::vector<std::uint32_t> seen;

        // True when the cell must be encoded for v.
        bool stale(const cell_value& v) const noexcept {
            return !held || pair[0] != bits(v.weighted_sum) || pair[1] != bits(v.weight);
        }

        // The cell now holds the encoding of v, activation; true when its
        // current records must be written: they hold the activation only
        // when the cell was held with the same one.
        template <std::size_t N>
        bool take(const cell_value& v, const weights_A<N>& activation) {
            const bool records_held = held;
            const std::uint32_t last = id;
            pair[0] = bits(v.weighted_sum);
            pair[1] = bits(v.weight);
            held = true;
            static_assert(N % 4 == 0);
            alignas(16) std::uint32_t lanes[N];
            std::memcpy(lanes, activation.array.data(), sizeof lanes);
            const std::size_t count = seen.size() / N;
            std::size_t k = 0;
            for (; k < count; ++k) {
                int same = 0xFFFF;
                for (std::size_t j = 0; j < N; j += 4) {
                    const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&seen[k * N + j]));
                    const __m128i now = _mm_load_si128(reinterpret_cast<const __m128i*>(&lanes[j]));
                    same &= _mm_movemask_epi8(_mm_cmpeq_epi32(held, now));
                }
                if (same == 0xFFFF) break;
            }
            if (k == count) seen.insert(seen.end(), lanes, lanes + N);
            id = static_cast<std::uint32_t>(k);
            return !records_held || id != last;
        }
    };

    std::vector<pipeline13_element*> pipeline13;
    std::vector<input_element*> inputs;
    std::vector<output_element*> outputs;
    std::vector<encoded_cell> input_codes;
    std::vector<encoded_cell> output_codes;
    // cell_13 and cell_14 predictions of every delay element, the
    // pipeline-13 elements' first, then the inputs', in list order.
    std::vector<cell_value*> predictions;
    std::vector<cell_value*> trajectories;
    // Cell c (pipeline-13 elements, then inputs) owns delay elements
    // first_delay[c] .. first_delay[c + 1] - 1.
    std::vector<std::int32_t> first_delay;
    std::int32_t delay_count = 0;
    std::int32_t cell_count = 0;
    std::int32_t widest_cell = 0;  // most delay elements of one cell

    // The prediction key: the bucket walk's form, every input's and
    // output's activation number. The energy key: the prediction row, the
    // levels mode, every input's pair. A cell's key: the cell, the
    // prediction row, the levels mode, the cell's pair (none for a
    // pipeline-13 element). The first two are kept from answer to answer
    // and only their changed words written: while a held row is set, its
    // key is the one they hold when an answer starts.
    std::vector<std::uint32_t> prediction_key;
    std::vector<std::uint32_t> energy_key;
    table predictions_table;  // row: the cell_13 pairs
    table energies_table;     // row: energy, cell energies, cell_14 pairs
    table cells_table;        // row: energy, the cell's cell_14 pairs
    std::vector<float> cell_energies;
    // Per cell the row of the cells table it was last answered from, or -1.
    std::vector<std::int32_t> cell_rows;
    // The inputs' landscapes taken for reading since the energies were
    // last forgotten.
    std::vector<flat_landscape> landscapes;
    std::vector<bool> landscape_taken;
    // The full evaluations' bucket walk, laid out for this search.
    current_prediction_plan walk_plan;

    // The rows whose values the cells hold, or -1.
    std::int32_t held_predictions = -1;
    std::int32_t held_energies = -1;

    std::int32_t prediction_key_words() const noexcept {
        return 1 + static_cast<std::int32_t>(inputs.size() + outputs.size());
    }
    std::int32_t energy_key_words() const noexcept { return 2 + 2 * static_cast<std::int32_t>(inputs.size()); }

    void load_pairs(const std::vector<cell_value*>& cells, std::int32_t first, std::int32_t end,
                    const float* row) const noexcept {
        for (std::int32_t k = first; k < end; ++k, row += 2) {
            cell_value& v = *cells[static_cast<std::size_t>(k)];
            v.weighted_sum = row[0];
            v.weight = row[1];
        }
    }
    void store_pairs(const std::vector<cell_value*>& cells, std::int32_t first, std::int32_t end,
                     float* row) const noexcept {
        for (std::int32_t k = first; k < end; ++k, row += 2) {
            const cell_value& v = *cells[static_cast<std::size_t>(k)];
            row[0] = v.weighted_sum;
            row[1] = v.weight;
        }
    }

    static std::int32_t find_row(table& t, const std::uint32_t* key, std::int32_t words, std::int32_t held,
                                 std::int32_t changes, std::int32_t changed, std::uint64_t& hash);
    // Records that key's row is row, when key is one word from held's.
    static void link_row(table& t, const std::uint32_t* key, std::int32_t held, std::int32_t changes,
                         std::int32_t changed, std::int32_t row) noexcept {
        if (held >= 0 && changes == 1) t.link(held, changed, key[changed], row);
    }

    float input_energy(const energy_evaluation& evaluation, std::size_t i) {
        input_element& e = *inputs[i];
        if (evaluation.levels_mode != 2) return evaluation_cell_energy(evaluation, e, nullptr);
        if (!landscape_taken[i]) {
            landscapes[i].take(e.input_cell.energy_levels);
            landscape_taken[i] = true;
        }
        return evaluation_cell_energy(evaluation, e, &landscapes[i]);
    }

    void forget_cells() noexcept {
        for (encoded_cell& c : input_codes) c.held = false;
        for (encoded_cell& c : output_codes) c.held = false;
        held_predictions = -1;
        held_energies = -1;
    }
};

// --- table ---

void energy_evaluation_memo::table::shape(std::int32_t key_words, std::int32_t row_floats) {
    key_words_ = key_words;
    row_floats_ = row_floats;
    if (slots_.empty()) slots_.assign(k_first_slots, 0);
    if (links_.empty()) links_.assign(k_link_places, row_link{0, 0, 0, 0, 0});
    clear();
}

void energy_evaluation_memo::table::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
    hashes_.clear();
    keys_.clear();
    rows_.clear();
    // Wrapping round, links of an old generation could count again.
    if (++generation_ == 0) {
        std::fill(links_.begin(), links_.end(), row_link{0, 0, 0, 0, 0});
        generation_ = 1;
    }
}

std::int32_t energy_evaluation_memo::table::find(const std::uint32_t* key, std::uint64_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::int32_t entry = slots_[s];
        if (entry == 0) return -1;
        const auto i = static_cast<std::size_t>(entry - 1);
        if (hashes_[i] != hash) continue;
        const std::uint32_t* held = &keys_[i * static_cast<std::size_t>(key_words_)];
        std::int32_t w = 0;
        while (w < key_words_ && held[w] == key[w]) ++w;
        if (w == key_words_) return entry - 1;
    }
}

std::int32_t energy_evaluation_memo::table::insert(const std::uint32_t* key, std::uint64_t hash) {
    if (static_cast<std::size_t>(used_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = ++used_;
    hashes_.push_back(hash);
    keys_.insert(keys_.end(), key, key + key_words_);
    rows_.resize(rows_.size() + static_cast<std::size_t>(row_floats_));
    return used_ - 1;
}

std::size_t energy_evaluation_memo::table::link_place(std::int32_t from, std::int32_t w,
                                                      std::uint32_t value) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) | value;
    h = (h ^ static_cast<std::uint64_t>(w)) * 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(h >> 40) & (links_.size() - 1);
}

std::int32_t energy_evaluation_memo::table::follow(std::int32_t from, std::int32_t w,
                                                   std::uint32_t value) const noexcept {
    const row_link& link = links_[link_place(from, w, value)];
    return link.generation == generation_ && link.from == from && link.w == w && link.value == value ? link.to : -1;
}

void energy_evaluation_memo::table::link(std::int32_t from, std::int32_t w, std::uint32_t value,
                                         std::int32_t to) noexcept {
    links_[link_place(from, w, value)] = {generation_, from, w, value, to};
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

// The state comes with the first open: a network that never searches
// holds nothing for it.
energy_evaluation_memo::energy_evaluation_memo() = default;
energy_evaluation_memo::~energy_evaluation_memo() = default;
energy_evaluation_memo::energy_evaluation_memo(const energy_evaluation_memo&) : energy_evaluation_memo() {}
energy_evaluation_memo& energy_evaluation_memo::operator=(const energy_evaluation_memo& other) {
    if (this != &other) {
        open_ = false;
        state_.reset();
        counts_ = {};
    }
    return *this;
}

void energy_evaluation_memo::open() {
    if (!state_) state_ = std::make_unique<state>();
    state& st = *state_;
    st.pipeline13.clear();
    st.inputs.clear();
    st.outputs.clear();
    st.predictions.clear();
    st.trajectories.clear();
    st.first_delay.clear();
    st.widest_cell = 0;
    auto add_delays = [&st](auto& e) {
        st.first_delay.push_back(static_cast<std::int32_t>(st.predictions.size()));
        for (auto* s = e.delay_block.delay_lines.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) {
                st.predictions.push_back(&s->slot(i)->cell_13.prediction);
                st.trajectories.push_back(&s->slot(i)->cell_14.prediction);
            }
        }
        st.widest_cell = std::max(st.widest_cell, static_cast<std::int32_t>(st.predictions.size()) -
                                                      st.first_delay.back());
    };
    pc::for_each_pipeline13_element([&](pipeline13_element& e) {
        st.pipeline13.push_back(&e);
        add_delays(e);
    });
    pc::for_each_input_element([&](input_element& e) {
        st.inputs.push_back(&e);
        add_delays(e);
    });
    pc::for_each_output_element([&](output_element& e) { st.outputs.push_back(&e); });
    st.delay_count = static_cast<std::int32_t>(st.predictions.size());
    st.first_delay.push_back(st.delay_count);
    st.cell_count = static_cast<std::int32_t>(st.pipeline13.size() + st.inputs.size());
    st.input_codes.assign(st.inputs.size(), state::encoded_cell{});
    st.output_codes.assign(st.outputs.size(), state::encoded_cell{});
    for (std::size_t o = 0; o < st.outputs.size(); ++o) {
        const input_classifier_4& classifier = st.outputs[o]->classifier;
        for (std::size_t i = 0; i < 4; ++i) st.output_codes[o].node_values[i] = classifier.nodes[i].get_value();
    }

    st.prediction_key.assign(static_cast<std::size_t>(st.prediction_key_words()), 0);
    st.energy_key.assign(static_cast<std::size_t>(st.energy_key_words()), 0);
    st.cell_energies.assign(static_cast<std::size_t>(st.cell_count), 0.0f);
    st.cell_rows.assign(static_cast<std::size_t>(st.cell_count), -1);
    st.landscapes.resize(st.inputs.size());
    st.landscape_taken.assign(st.inputs.size(), false);
    st.predictions_table.shape(st.prediction_key_words(), 2 * st.delay_count);
    st.energies_table.shape(st.energy_key_words(), 1 + st.cell_count + 2 * st.delay_count);
    st.cells_table.shape(5, 1 + 2 * st.widest_cell);
    st.forget_cells();
    st.walk_plan.build();
    counts_ = {};
    open_ = true;
}

void energy_evaluation_memo::forget_energies() noexcept {
    if (!state_) return;
    state_->energies_table.clear();
    state_->cells_table.clear();
    state_->cell_rows.assign(state_->cell_rows.size(), -1);
    state_->held_energies = -1;
    state_->landscape_taken.assign(state_->landscape_taken.size(), false);
}

void energy_evaluation_memo::forget_all() noexcept {
    if (!state_) return;
    forget_energies();
    state_->predictions_table.clear();
    state_->forget_cells();
}

void energy_evaluation_memo::forget_cells() noexcept {
    if (state_) state_->forget_cells();
}

float energy_evaluation_memo::evaluate(const energy_evaluation& evaluation) {
    if (!open_ || evaluation.calibration != nullptr || net_trace_enabled != 0) {
        ++counts_.full;
        forget_cells();
        // A traced evaluation while open still walks through the search's plan.
        return open_ && net_trace_enabled == 0 ? evaluate_net_energy(evaluation, state_->walk_plan)
                                                : evaluate_net_energy(evaluation);
    }
    if (!evaluation_shadow_on()) return answer(evaluation);
    const std::int32_t first_term = evaluation.level_record != nullptr ? evaluation.level_record->levels.size() : 0;
    const counts before = counts_;
    const float energy = answer(evaluation);
    const char* how = counts_.energy_hits != before.energy_hits ? "the energies reused"
                      : counts_.cell_hits != before.cell_hits   ? "the predictions and cell energies reused"
                      : counts_.prediction_hits != before.prediction_hits ? "the predictions reused"
                                                                          : "evaluated";
    shadow_check(evaluation, energy, first_term, how);
    return energy;
}

namespace {

// Key word w := value; counts a change and remembers the last word changed.
inline void set_word(std::uint32_t* key, std::int32_t w, std::uint32_t value, std::int32_t& changes,
                     std::int32_t& changed) noexcept {
    if (key[w] == value) return;
    key[w] = value;
    ++changes;
    changed = w;
}

}  // namespace

// The row of key (kept in t), which differs from the held row's key in
// changes words, the last of them changed; -1 when t has none. A key one
// word away from the held row's goes through the held row's links, and a
// link is recorded once its row is known (by the caller for a new row).
std::int32_t energy_evaluation_memo::state::find_row(table& t, const std::uint32_t* key, std::int32_t words,
                                                     std::int32_t held, std::int32_t changes, std::int32_t changed,
                                                     std::uint64_t& hash) {
    if (held >= 0 && changes == 1) {
        const std::int32_t linked = t.follow(held, changed, key[changed]);
        if (linked >= 0) return linked;
    }
    hash = hash_words(key, words);
    const std::int32_t row = t.find(key, hash);
    if (row >= 0) link_row(t, key, held, changes, changed, row);
    return row;
}

float energy_evaluation_memo::answer(const energy_evaluation& evaluation) {
    state& st = *state_;

    // The encodings, of the cells whose pairs changed only; the keys' words
    // follow them.
    std::uint32_t* const prediction_key = st.prediction_key.data();
    std::uint32_t* const energy_key = st.energy_key.data();
    std::int32_t prediction_changes = 0;
    std::int32_t prediction_changed = 0;
    std::int32_t pair_changes = 0;
    std::int32_t pair_changed = 0;
    set_word(prediction_key, 0, evaluation.use_current ? 1u : 0u, prediction_changes, prediction_changed);
    std::int32_t w = 1;
    for (std::size_t i = 0; i < st.inputs.size(); ++i, ++w) {
        input_element& e = *st.inputs[i];
        state::encoded_cell& code = st.input_codes[i];
        const cell_value v = evaluation_pair(e);
        if (!code.stale(v)) continue;
        encode_evaluation_input_activation(e);
        if (code.take(v, e.input_cell.classifier.activation)) write_evaluation_input_records(e);
        set_word(prediction_key, w, code.id, prediction_changes, prediction_changed);
        const auto pw = static_cast<std::int32_t>(2 + 2 * i);
        set_word(energy_key, pw, code.pair[0], pair_changes, pair_changed);
        set_word(energy_key, pw + 1, code.pair[1], pair_changes, pair_changed);
    }
    for (std::size_t o = 0; o < st.outputs.size(); ++o, ++w) {
        output_element& e = *st.outputs[o];
        state::encoded_cell& code = st.output_codes[o];
        const cell_value v = evaluation_pair(e);
        if (!code.stale(v)) continue;
        encode_output_value_from(e.classifier, code.node_values, v);
        if (code.take(v, e.classifier.activation)) write_evaluation_output_records(e);
        set_word(prediction_key, w, code.id, prediction_changes, prediction_changed);
    }

    // The predictions: those the cells hold when the key is theirs.
    std::int32_t prediction_row = st.held_predictions;
    bool predicted = false;
    if (prediction_row < 0 || prediction_changes != 0) {
        std::uint64_t hash = 0;
        prediction_row = st.find_row(st.predictions_table, prediction_key, st.prediction_key_words(),
                                     st.held_predictions, prediction_changes, prediction_changed, hash);
        if (prediction_row >= 0) {
            st.load_pairs(st.predictions, 0, st.delay_count, st.predictions_table.row(prediction_row));
        } else {
            ++counts_.full;
            predicted = true;
            predict_evaluation_cells(evaluation, st.walk_plan);
            prediction_row = st.predictions_table.insert(prediction_key, hash);
            st.store_pairs(st.predictions, 0, st.delay_count, st.predictions_table.row(prediction_row));
            state::link_row(st.predictions_table, prediction_key, st.held_predictions, prediction_changes,
                            prediction_changed, prediction_row);
        }
        st.held_predictions = prediction_row;
    }

    // Mode 0 reads the baseline's terms, which no key holds.
    if (evaluation.levels_mode == 0) {
        st.held_energies = -1;
        if (!predicted) ++counts_.prediction_hits;
        return sum_evaluation_energies(evaluation, nullptr);
    }

    std::int32_t energy_changes = pair_changes;
    std::int32_t energy_changed = pair_changed;
    set_word(energy_key, 0, static_cast<std::uint32_t>(prediction_row), energy_changes, energy_changed);
    set_word(energy_key, 1, static_cast<std::uint32_t>(evaluation.levels_mode), energy_changes, energy_changed);
    std::int32_t energy_row = st.held_energies;
    std::uint64_t energy_hash = 0;
    bool hashed = false;
    if (energy_row < 0 || energy_changes != 0) {
        energy_row = st.find_row(st.energies_table, energy_key, st.energy_key_words(), st.held_energies,
                                 energy_changes, energy_changed, energy_hash);
        hashed = energy_row < 0;
    }
    if (energy_row >= 0) {
        ++counts_.energy_hits;
        const float* row = st.energies_table.row(energy_row);
        if (evaluation.level_record != nullptr) {
            for (std::int32_t c = 0; c < st.cell_count; ++c) evaluation.level_record->append_level(row[1 + c]);
        }
        if (st.held_energies != energy_row) {
            st.load_pairs(st.trajectories, 0, st.delay_count, row + 1 + st.cell_count);
            st.held_energies = energy_row;
        }
        return row[0];
    }
    if (!predicted) ++counts_.prediction_hits;

    // Cell by cell: a cell's energy depends on its own predictions and pair
    // only.
    const auto p13_cells = static_cast<std::int32_t>(st.pipeline13.size());
    for (std::int32_t c = 0; c < st.cell_count; ++c) {
        const state::encoded_cell* code =
            c < p13_cells ? nullptr : &st.input_codes[static_cast<std::size_t>(c - p13_cells)];
        std::uint32_t cell_key[5] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(prediction_row),
                                     static_cast<std::uint32_t>(evaluation.levels_mode), 0, 0};
        if (code != nullptr) {
            cell_key[3] = code->pair[0];
            cell_key[4] = code->pair[1];
        }
        // The cell's key against that of the row it was last answered from.
        std::int32_t& cell_row = st.cell_rows[static_cast<std::size_t>(c)];
        std::int32_t changes = 0;
        std::int32_t changed = 0;
        if (cell_row >= 0) {
            const std::uint32_t* last = st.cells_table.key(cell_row);
            for (std::int32_t w = 0; w < 5; ++w) {
                if (last[w] != cell_key[w]) {
                    ++changes;
                    changed = w;
                }
            }
        }
        std::uint64_t cell_hash = 0;
        const std::int32_t first = st.first_delay[static_cast<std::size_t>(c)];
        const std::int32_t end = st.first_delay[static_cast<std::size_t>(c) + 1];
        const std::int32_t found = cell_row >= 0 && changes == 0
                                       ? cell_row
                                       : st.find_row(st.cells_table, cell_key, 5, cell_row, changes, changed, cell_hash);
        float energy;
        if (found >= 0) {
            ++counts_.cell_hits;
            cell_row = found;
            const float* row = st.cells_table.row(found);
            energy = row[0];
            st.load_pairs(st.trajectories, first, end, row + 1);
        } else {
            ++counts_.cell_scored;
            energy = c < p13_cells ? evaluation_cell_energy(evaluation, *st.pipeline13[static_cast<std::size_t>(c)])
                                   : st.input_energy(evaluation, static_cast<std::size_t>(c - p13_cells));
            const std::int32_t inserted = st.cells_table.insert(cell_key, cell_hash);
            state::link_row(st.cells_table, cell_key, cell_row, changes, changed, inserted);
            cell_row = inserted;
            float* row = st.cells_table.row(inserted);
            row[0] = energy;
            st.store_pairs(st.trajectories, first, end, row + 1);
        }
        st.cell_energies[static_cast<std::size_t>(c)] = energy;
    }
    const float energy = add_evaluation_energies(evaluation, st.cell_energies.data(), p13_cells,
                                                 static_cast<std::int32_t>(st.inputs.size()));

    if (!hashed) energy_hash = hash_words(energy_key, st.energy_key_words());
    energy_row = st.energies_table.insert(energy_key, energy_hash);
    state::link_row(st.energies_table, energy_key, st.held_energies, energy_changes, energy_changed, energy_row);
    float* row = st.energies_table.row(energy_row);
    row[0] = energy;
    std::copy(st.cell_energies.begin(), st.cell_energies.end(), row + 1);
    st.store_pairs(st.trajectories, 0, st.delay_count, row + 1 + st.cell_count);
    st.held_energies = energy_row;
    return energy;
}

}  // namespace ai
