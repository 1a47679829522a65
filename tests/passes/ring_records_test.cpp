// Activation rings and current records of both widths (4 floats for output
// cells, 8 for input cells), the delay rings of value pairs, the winner
// read-out and the encode-and-record steps of the parameter pass.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "passes/ring_records.h"
#include "tests/support/float_bits.h"

namespace {

using container_tests::bits;
using container_tests::same_pair;

// Gives the typed tests one set of names for the functions of both widths. The suffixes 16 and 32
// are record sizes in bytes (4 or 8 floats), while the winner functions count lanes. Inside a
// template, if constexpr drops the branch not taken, so the functions of the other width need not
// accept this block.
template <class Block, std::size_t N>
struct width {
    using block_type = Block;
    static constexpr std::size_t lanes = N;
    static void push(Block& b, const ai::weights_A<N>& r, bool advance, bool write) {
        if constexpr (N == 4) {
            ai::ring_push_record16(b.ring, r, advance, write);
        } else {
            ai::ring_push_record32(b.ring, r, advance, write);
        }
    }
    static void write_current(Block& b, const ai::weights_A<N>& r) {
        if constexpr (N == 4) {
            ai::write_current_records16(b, r);
        } else {
            ai::write_current_records32(b, r);
        }
    }
    static void winners(Block& b, std::vector<std::int32_t>& w) {
        if constexpr (N == 4) {
            ai::ring_winner_lanes4(b.ring, w);
        } else {
            ai::ring_winner_lanes8(b.ring, w);
        }
    }
};

// Each test gets a newly built block, and the destructor tears it down even when an ASSERT ends
// the test early. Tests may change position, count and records freely, as long as the ring can
// still be torn down.
template <class W>
class RingRecords : public ::testing::Test {
protected:
    using record = ai::weights_A<W::lanes>;

    // The block is set up by a free function and needs the matching call in the destructor;
    // declaring the member is not enough.
    RingRecords() { ai::echoline_block_ctor(block); }
    ~RingRecords() override { ai::echoline_block_dtor(block); }

    // A record whose lanes are all v.
    static record filled(float v) {
        record r;
        for (std::size_t i = 0; i < W::lanes; ++i) r[i] = v;
        return r;
    }
    record& at(std::int32_t i) { return ai::ring_record(block.ring, i); }
    // Record i holds i + 1 in every lane.
    void number_records() {
        // Starting at 1 keeps each record different from its neighbours, from a cleared record
        // (0.0) and from the -1.0 that the tests push.
        for (std::int32_t i = 0; i < ai::ring_length(block.ring); ++i) at(i) = filled(static_cast<float>(i + 1));
    }
    // Compares lane 0 of the records with the numbers from number_records, which must have run
    // before. Passing -1 excepts no record, as no index is negative.
    bool unchanged_except(std::int32_t written) {
        for (std::int32_t i = 0; i < ai::ring_length(block.ring); ++i) {
            if (i != written && at(i)[0] != static_cast<float>(i + 1)) return false;
        }
        return true;
    }

    typename W::block_type block;
};

using widths = ::testing::Types<width<ai::output_echoline_block, 4>, width<ai::input_echoline_block, 8>>;
// Each TYPED_TEST below runs once per width. The fixture is a dependent base there, which is why
// its members are reached through this->.
TYPED_TEST_SUITE(RingRecords, widths);

TYPED_TEST(RingRecords, PushesWrapAfterTheLastRecord) {
    ASSERT_EQ(ai::ring_length(this->block.ring), 33);
    ASSERT_EQ(this->block.ring.position, -1);
    // One push more than the ring has records. Step n writes n + 100, so step 33 returns to record
    // 0 and replaces 100 by 133, while records 1 to 32 keep 101 to 132.
    for (std::int32_t step = 0; step < 34; ++step) {
        TypeParam::push(this->block, this->filled(static_cast<float>(step + 100)), true, true);
        EXPECT_EQ(this->block.ring.position, step % 33) << "step " << step;
    }
    EXPECT_EQ(this->at(0)[0], 133.0f);  // the 34th push overwrote the oldest record
    EXPECT_EQ(this->at(1)[0], 101.0f);
    EXPECT_EQ(this->at(32)[TypeParam::lanes - 1], 132.0f);
}

TYPED_TEST(RingRecords, SwitchesActAlone) {
    this->number_records();
    this->block.ring.position = 32;
    // An advance from the last record wraps to 0 even when nothing is written, and record 0 keeps
    // its old content.
    TypeParam::push(this->block, this->filled(-1.0f), true, false);  // advance only
    EXPECT_EQ(this->block.ring.position, 0);
    EXPECT_TRUE(this->unchanged_except(-1));
    TypeParam::push(this->block, this->filled(-1.0f), false, false);
    EXPECT_EQ(this->block.ring.position, 0);
    EXPECT_TRUE(this->unchanged_except(-1));
    // Back at the last record, so a write that wrongly advanced as well would land in record 0 and
    // be seen.
    this->block.ring.position = 32;
    TypeParam::push(this->block, this->filled(-1.0f), false, true);  // write only
    EXPECT_EQ(this->block.ring.position, 32);
    EXPECT_EQ(this->at(32)[0], -1.0f);
    EXPECT_TRUE(this->unchanged_except(32));
}

// A write while the position names no record (a push before the first
// advance, or a position from a damaged file) writes nothing; an advance
// from such a position restarts at record 0.
TYPED_TEST(RingRecords, PositionsOutsideTheRing) {
    struct row {
        std::int32_t position;
        std::int32_t after_advance;
    };
    // 33 is the first index past the end, and the largest integer is a case of its own because
    // adding 1 to it overflows. From each of these the advance goes to 0.
    const row rows[] = {{-1, 0}, {33, 0}, {40, 0}, {-7, 0}, {std::numeric_limits<std::int32_t>::max(), 0},
                        {std::numeric_limits<std::int32_t>::min(), 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.position);
        // The row before left -1.0 in record 0, so the numbers are written again for each row.
        this->number_records();
        this->block.ring.position = r.position;
        TypeParam::push(this->block, this->filled(-1.0f), false, true);
        EXPECT_EQ(this->block.ring.position, r.position);
        EXPECT_TRUE(this->unchanged_except(-1));
        TypeParam::push(this->block, this->filled(-1.0f), true, true);
        EXPECT_EQ(this->block.ring.position, r.after_advance);
        EXPECT_EQ(this->at(r.after_advance)[0], -1.0f);
    }
}

TYPED_TEST(RingRecords, RingWithoutRecords) {
    // With no records, the advance still moves the position from 5 to 0, but there is no place for
    // the write. The winner read-out has nothing to report and leaves the caller's two entries
    // alone.
    this->block.ring.clear();
    this->block.ring.position = 5;
    TypeParam::push(this->block, this->filled(1.0f), true, true);
    EXPECT_EQ(this->block.ring.position, 0);
    std::vector<std::int32_t> winners{7, 7};
    TypeParam::winners(this->block, winners);
    EXPECT_EQ(winners, (std::vector<std::int32_t>{7, 7}));
}

// A record count read from a damaged file is taken within the segment's
// capacity before it becomes an index.
TYPED_TEST(RingRecords, CountsBeyondTheCapacityAreBounded) {
    auto& ring = this->block.ring;
    using ring_type = std::remove_reference_t<decltype(ring)>;
    const std::int32_t stored = ring.last->count;
    // The count of the last segment is what the length is derived from, so this one field is
    // enough to imitate a damaged file.
    ring.last->count = 100000;
    EXPECT_EQ(ai::ring_length(ring), ring_type::capacity);
    // The last index within the capacity: the next advance must wrap to 0 and not follow the false
    // count of 100000.
    ring.position = ring_type::capacity - 1;
    TypeParam::push(this->block, this->filled(2.0f), true, true);
    EXPECT_EQ(ring.position, 0);
    std::vector<std::int32_t> winners;
    TypeParam::winners(this->block, winners);
    // The vector started empty, so its size shows how many records the read-out visited: the
    // bounded length, not the stored one.
    EXPECT_EQ(winners.size(), static_cast<std::size_t>(ring_type::capacity));
    ring.last->count = -5;
    EXPECT_EQ(ai::ring_length(ring), 0);
    // The fixture still has to tear the ring down, so the real count goes back first.
    ring.last->count = stored;
}

TYPED_TEST(RingRecords, CurrentRecordsAreCellZeroOfFiveLines) {
    auto& cells = this->block.outputcells;
    const auto r = this->filled(0.75f);
    cells.operant_output_lines[2].clear();  // a line without cells is skipped
    TypeParam::write_current(this->block, r);
    EXPECT_EQ(cells.operant_line.at(0)->value[0], 0.75f);
    EXPECT_EQ(cells.operant_line.at(1)->value[0], 0.0f);
    for (std::size_t k : {0u, 1u, 3u}) {
        EXPECT_EQ(cells.operant_output_lines[k].at(0)->value[TypeParam::lanes - 1], 0.75f) << k;
        EXPECT_EQ(cells.operant_output_lines[k].at(1)->value[0], 0.0f) << k;
    }
    // The plain output lines and the ring are not part of the current records and must stay at
    // zero.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(cells.output_lines[k].at(0)->value[0], 0.0f) << k;
    for (std::int32_t i = 0; i < 33; ++i) EXPECT_EQ(this->at(i)[0], 0.0f) << i;
}

TYPED_TEST(RingRecords, WinnersNewestFirst) {
    // Record i wins at lane i mod lanes, except record 4: no positive lane.
    for (std::int32_t i = 0; i < 33; ++i) {
        auto& r = this->at(i);
        // Filling with -0.0 checks that a negative zero does not count as a winner.
        r = this->filled(-0.0f);
        r[static_cast<std::size_t>(i) % TypeParam::lanes] = 0.5f;
    }
    this->at(4) = this->filled(-2.0f);
    this->block.ring.position = 5;
    // Longer than the ring and filled with 99: the read-out writes the first 33 entries and
    // neither shortens the vector nor touches the remaining seven.
    std::vector<std::int32_t> winners(40, 99);
    TypeParam::winners(this->block, winners);
    ASSERT_EQ(winners.size(), 40u);
    std::int32_t p = 5;
    // The order is 5, 4, 3, 2, 1, 0, 32, 31 and so on down to 6. With 4 lanes the entries begin 1,
    // -1, 3, 2, 1, 0, 0, 3, where the -1 comes from record 4.
    for (std::int32_t k = 0; k < 33; ++k) {
        const std::int32_t expected = p == 4 ? -1 : p % static_cast<std::int32_t>(TypeParam::lanes);
        EXPECT_EQ(winners[static_cast<std::size_t>(k)], expected) << "entry " << k << " record " << p;
        p = p == 0 ? 32 : p - 1;
    }
    for (std::size_t k = 33; k < 40; ++k) EXPECT_EQ(winners[k], 99) << k;

    // Position -1 starts at the last record; a position beyond the ring is taken modulo its length.
    this->block.ring.position = -1;
    std::vector<std::int32_t> from_last;
    TypeParam::winners(this->block, from_last);
    ASSERT_EQ(from_last.size(), 33u);
    EXPECT_EQ(from_last[0], 32 % static_cast<std::int32_t>(TypeParam::lanes));
    // 39 modulo 33 is 6, so the read-out starts at record 6, which wins at lane 2 of 4 or lane 6
    // of 8. Clamping to the last record would give lane 0 for both widths.
    this->block.ring.position = 33 + 6;
    std::vector<std::int32_t> beyond;
    TypeParam::winners(this->block, beyond);
    EXPECT_EQ(beyond[0], 6 % static_cast<std::int32_t>(TypeParam::lanes));
    EXPECT_EQ(beyond[1], 5 % static_cast<std::int32_t>(TypeParam::lanes));
}

TEST(RingWinners, ReadsLanesAboveZeroOnly) {
    ai::input_echoline_block block;
    ai::echoline_block_ctor(block);
    std::vector<std::int32_t> winners;
    ai::ring_winner_lanes8(block.ring, winners);
    // An empty vector grows to one entry per record, and records without a lane above zero give
    // -1.
    EXPECT_EQ(winners, std::vector<std::int32_t>(33, -1));  // a fresh ring
    block.ring.position = 0;
    auto& r = ai::ring_record(block.ring, 0);
    // Lane 4 is the greatest, but the answer is lane 3: the read-out takes the first lane above
    // zero and does not compare sizes.
    const float lanes[8] = {0.0f, -0.0f, 0.0f, 0.7f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 8; ++i) r[i] = lanes[i];
    ai::ring_winner_lanes8(block.ring, winners);
    EXPECT_EQ(winners[0], 3);
    ai::echoline_block_dtor(block);
}

// A ring over two segments (255 four-float records each): the read-out steps
// back across the segment link and wraps from record 0 to the last one.
TEST(RingWinners, WalksBackAcrossSegments) {
    ai::output_echoline_block block;
    ai::echoline_block_ctor(block);
    // 300 records need two segments: 0 to 254 lie in the first and 255 to 299 in the second.
    block.ring.resize(300);
    ASSERT_EQ(block.ring.segment_count, 2);
    for (std::int32_t i = 0; i < 300; ++i) ai::ring_record(block.ring, i)[static_cast<std::size_t>(i % 4)] = 1.0f;
    // Record 256 is the second one of the second segment, so the third entry already crosses the
    // link to record 254. Entry 256 is record 0, and entry 257 wraps to record 299.
    block.ring.position = 256;
    std::vector<std::int32_t> winners;
    ai::ring_winner_lanes4(block.ring, winners);
    ASSERT_EQ(winners.size(), 300u);
    std::int32_t p = 256;
    bool all = true;
    for (std::size_t k = 0; k < 300; ++k) {
        all = all && winners[k] == p % 4;
        p = p == 0 ? 299 : p - 1;
    }
    EXPECT_TRUE(all);
    ai::echoline_block_dtor(block);
}

// This push has no switches: it advances and writes in one go. The first push therefore lands in
// record 0, the one from position 32 wraps and overwrites it, and on a cleared ring just the
// position is set.
TEST(ValuePairRing, AdvancesThenWrites) {
    ai::operants_delay_echoline_class<pipelines::CS<13, 6>> delay;
    ai::delay_block_ctor<13>(delay);
    ai::ring_push_value_pair<13>(delay.ring, {0.5f, 1.0f});
    EXPECT_EQ(delay.ring.position, 0);
    EXPECT_TRUE(same_pair(ai::ring_record(delay.ring, 0), {0.5f, 1.0f}));
    delay.ring.position = 32;
    ai::ring_push_value_pair<13>(delay.ring, {0.25f, 2.0f});
    EXPECT_EQ(delay.ring.position, 0);
    EXPECT_TRUE(same_pair(ai::ring_record(delay.ring, 0), {0.25f, 2.0f}));
    delay.ring.clear();
    ai::ring_push_value_pair<13>(delay.ring, {0.25f, 2.0f});
    EXPECT_EQ(delay.ring.position, 0);
    ai::delay_block_dtor<13>(delay);
}

// The parameter pass: the encoding lands at the ring position, which stays,
// and in the current records.
TEST(EncodeAndRecord, WritesAtThePositionAndTheCurrentRecords) {
    ai::input_classifier_8 in;
    ai::point_set_ctor(in, ai::eight_node_step);
    ai::echoline_block_ctor(in.echolines);
    // The position is set by hand because a new ring stands at -1, where nothing would be written.
    in.echolines.ring.position = 4;
    ai::input_cell_encode_and_record({1.0f, 1.0f}, in);
    EXPECT_EQ(in.echolines.ring.position, 4);
    // The value 1.0 / 1.0 is nearest to the last of the eight nodes, so lane 7 is the one to look
    // at. Record 5 stays at zero, which shows that the step did not advance first.
    EXPECT_EQ(ai::ring_record(in.echolines.ring, 4)[7], 1.0f);
    EXPECT_EQ(ai::ring_record(in.echolines.ring, 5)[7], 0.0f);
    EXPECT_EQ(in.echolines.outputcells.operant_line.at(0)->value[7], 1.0f);
    EXPECT_EQ(in.echolines.outputcells.operant_output_lines[3].at(0)->value[7], 1.0f);
    EXPECT_EQ(in.activation[7], 1.0f);
    ai::echoline_block_dtor(in.echolines);

    ai::input_classifier_4 out;
    ai::point_set_ctor(out, ai::four_node_step);
    ai::echoline_block_ctor(out.echolines);
    ai::output_cell_record_activation({1.0f, 1.0f}, out);  // position -1: the ring is not written
    EXPECT_EQ(out.echolines.ring.position, -1);
    // Lane 3 would hold 1.0 in a record that had been written, so zeros there prove that the ring
    // was left alone.
    for (std::int32_t i = 0; i < 33; ++i) EXPECT_EQ(ai::ring_record(out.echolines.ring, i)[3], 0.0f) << i;
    // The output cell switches on a band beside the nearest node: for the value 1.0 the nodes at
    // 1/3, 2/3 and 1 are in and the node at 0 is out.
    const float band[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out.echolines.outputcells.operant_line.at(0)->value[i], band[i]) << i;
        EXPECT_EQ(out.echolines.outputcells.operant_output_lines[0].at(0)->value[i], band[i]) << i;
    }
    ai::echoline_block_dtor(out.echolines);
}

}  // namespace
