// The fast path of the energy evaluation inside one search run. An
// evaluation is a function of few things while a search runs: the
// classifiers' predictions depend only on the encodings of the inputs and
// outputs (nearly one-hot, so the candidates of a loop share a handful of
// them), and the cells' energies on those predictions, the inputs' trial
// pairs and the landscapes. The memo keeps, per encoding, the delay
// elements' cell_13 predictions, and per encoding and trial pairs the cells'
// energies and cell_14 trajectories; a repeated configuration is answered
// from them and leaves every cell as the full evaluation would have, bit for
// bit.
//
// The owner opens the memo when a search starts (it sizes itself from the
// lists then) and closes it when the search ends; between the two nothing
// but the search's operations may change the network. What the memo cannot
// see must be reported: forget_energies when a landscape or an input's base
// value may have changed, forget_all when encodings' records or the history
// predictions may have changed. Evaluations with a calibration trace, or
// while the memo is closed, run in full. Allocates only when it opens and
// when a table it fills grows. Tests can have every answer checked against
// the full evaluation (energy_evaluation_shadow.h).
#pragma once

#include <cstdint>
#include <vector>

#include "passes/energy_evaluation.h"

namespace ai {

class energy_evaluation_memo {
public:
    void open();
    void close() noexcept { open_ = false; }
    bool is_open() const noexcept { return open_; }
    void forget_energies() noexcept { energies_.clear(); }
    void forget_all() noexcept {
        energies_.clear();
        predictions_.clear();
    }

    // The evaluation's energy, through the memo when it is open.
    float evaluate(const energy_evaluation& evaluation);

    // Evaluations answered: whole, from the predictions alone, in full.
    struct counts {
        std::int64_t energy_hits = 0;
        std::int64_t prediction_hits = 0;
        std::int64_t full = 0;
    };
    const counts& statistics() const noexcept { return counts_; }
    void reset_statistics() noexcept { counts_ = {}; }

    // Open-addressed table from a key of 32-bit words to a row of floats,
    // both of a fixed length.
    class table {
    public:
        void shape(std::int32_t key_words, std::int32_t row_floats);
        void clear() noexcept;
        // The row of key, or null.
        float* find(const std::uint32_t* key, std::uint64_t hash) noexcept;
        // A row for key (not yet present), to be filled by the caller.
        float* insert(const std::uint32_t* key, std::uint64_t hash);

    private:
        void rehash(std::size_t slot_count);
        std::int32_t key_words_ = 0;
        std::int32_t row_floats_ = 0;
        std::int32_t used_ = 0;
        std::vector<std::int32_t> slots_;  // entry index + 1; 0 is free
        std::vector<std::uint64_t> hashes_;
        std::vector<std::uint32_t> keys_;
        std::vector<float> rows_;
    };

private:
    float answer(const energy_evaluation& evaluation);
    void build_key();
    void store_predictions(float* row) const noexcept;
    void load_predictions(const float* row) const noexcept;
    void store_trajectories(float* row) const noexcept;
    void load_trajectories(const float* row) const noexcept;

    bool open_ = false;
    std::int32_t delay_count_ = 0;
    std::int32_t cell_count_ = 0;
    std::int32_t prediction_key_words_ = 0;
    std::vector<std::uint32_t> key_;  // prediction key, then the energy key's rest
    table predictions_;
    table energies_;
    std::vector<float> cell_energies_;
    counts counts_;
};

}  // namespace ai
