// The fast path of the energy evaluation inside one search run. An
// evaluation is a function of few things while a search runs: the
// classifiers' predictions depend only on the encodings of the inputs and
// outputs (nearly one-hot, so the candidates of a loop share a handful of
// them), and the cells' energies on those predictions, the inputs' trial
// pairs and the landscapes. The memo keeps, per encoding, the delay
// elements' cell_13 predictions, per encoding and trial pairs the cells'
// energies and cell_14 trajectories, and per cell, encoding and trial pair
// that cell's energy and trajectory; a repeated configuration is answered
// from them and leaves every cell as the full evaluation would have, bit for
// bit. It also knows what the cells hold since its last answer: a cell whose
// value pair did not change is not encoded again, and predictions or
// trajectories that the cells already hold are not written again. Its keys
// last from answer to answer, only the words of changed cells rewritten; a
// key one word away from that of the row the cells hold is looked up through
// a link kept from when its row was found that way before.
//
// The owner opens the memo when a search starts (it sizes itself from the
// lists and keeps the addresses of their cells then) and closes it when the
// search ends; between the two nothing but the search's operations may
// change the network. What the memo cannot see must be reported:
// forget_energies when a landscape or an input's base value may have
// changed, forget_all when encodings' records or the history predictions may
// have changed. Evaluations with a calibration trace, or while the memo is
// closed, run in full. Allocates only when it opens, when a table it fills
// grows and when a landscape it reads is larger than any
// before. Tests can have every answer checked against the full evaluation
// (energy_evaluation_shadow.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "passes/energy_evaluation.h"

namespace ai {

class energy_evaluation_memo {
public:
    energy_evaluation_memo();
    ~energy_evaluation_memo();
    // A copy starts closed and empty: what a memo keeps belongs to the
    // network it serves.
    energy_evaluation_memo(const energy_evaluation_memo&);
    energy_evaluation_memo& operator=(const energy_evaluation_memo&);

    void open();
    void close() noexcept { open_ = false; }
    bool is_open() const noexcept { return open_; }
    void forget_energies() noexcept;
    void forget_all() noexcept;

    // The evaluation's energy, through the memo when it is open.
    float evaluate(const energy_evaluation& evaluation);

    // Evaluations answered: whole, from the predictions alone, in full.
    // Of those answered from the predictions, the cells' energies taken
    // from earlier evaluations (cell_hits) and scored (cell_scored).
    struct counts {
        std::int64_t energy_hits = 0;
        std::int64_t prediction_hits = 0;
        std::int64_t full = 0;
        std::int64_t cell_hits = 0;
        std::int64_t cell_scored = 0;
    };
    const counts& statistics() const noexcept { return counts_; }
    void reset_statistics() noexcept { counts_ = {}; }

    // Open-addressed table from a key of 32-bit words to a row of floats,
    // both of a fixed length. Rows are numbered from 0 in the order of
    // their insertion; a number stays valid until the table is cleared.
    class table {
    public:
        void shape(std::int32_t key_words, std::int32_t row_floats);
        void clear() noexcept;
        // The number of key's row, or -1.
        std::int32_t find(const std::uint32_t* key, std::uint64_t hash) const noexcept;
        // The number of a new row for key (not yet present), to be filled
        // by the caller.
        std::int32_t insert(const std::uint32_t* key, std::uint64_t hash);
        // The row whose key is row from's with word w made value, when a
        // link recorded it and no later link took its place; else -1.
        std::int32_t follow(std::int32_t from, std::int32_t w, std::uint32_t value) const noexcept;
        // Records that row to's key is row from's with word w made value.
        void link(std::int32_t from, std::int32_t w, std::uint32_t value, std::int32_t to) noexcept;
        // The key of row number n.
        const std::uint32_t* key(std::int32_t n) const noexcept {
            return keys_.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(key_words_);
        }
        // Row number n, 0 <= n < the rows inserted. Through data(): a table
        // of zero-width rows has no element to index.
        float* row(std::int32_t n) noexcept {
            return rows_.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(row_floats_);
        }

    private:
        void rehash(std::size_t slot_count);
        std::int32_t key_words_ = 0;
        std::int32_t row_floats_ = 0;
        std::int32_t used_ = 0;
        std::vector<std::int32_t> slots_;  // entry index + 1; 0 is free
        std::vector<std::uint64_t> hashes_;
        std::vector<std::uint32_t> keys_;
        std::vector<float> rows_;
        // The links, one place per (from, w, value) hash: a link replaces
        // the one it meets there. Only links of the table's present
        // generation count; clearing the table starts the next one.
        struct row_link {
            std::uint32_t generation;
            std::int32_t from;
            std::int32_t w;
            std::uint32_t value;
            std::int32_t to;
        };
        std::size_t link_place(std::int32_t from, std::int32_t w, std::uint32_t value) const noexcept;
        std::vector<row_link> links_;
        std::uint32_t generation_ = 1;
    };

private:
    struct state;
    float answer(const energy_evaluation& evaluation);
    // The cells no longer hold what the memo last left in them.
    void forget_cells() noexcept;

    bool open_ = false;
    std::unique_ptr<state> state_;
    counts counts_;
};

}  // namespace ai
