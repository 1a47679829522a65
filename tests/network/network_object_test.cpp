// The network object: what its construction sets up, its file names, its
// echo-line parameters and clear. The network lock around its set-up is in
// network_lock_test.cpp.
#include <fpu_control.h>
#include <xmmintrin.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "containers/float_modes.h"
#include "containers/random15.h"
#include "network/network.h"
#include "tests/network/network_test_support.h"
#include "tests/support/float_bits.h"
#include "tests/support/temp_dir.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

TEST(NetworkConstruction, BuildsFourEmptyRootsWithParametersZero) {
    network net;
    EXPECT_TRUE(fresh_roots(look_at_roots()));
    EXPECT_EQ(net.echoline_params[0], 0);
    EXPECT_EQ(net.echoline_params[1], 0);
    // The same name forms the end of the file names checked in FollowsTheClassAndBothParameters.
    EXPECT_EQ(std::string(pc::operant_name), "_insightful_operant_7");
}

// Puts both floating-point units into modes that differ from the expected ones, builds a network
// and reads the control registers back. Without the changed start, a constructor that set nothing
// could pass on a thread whose modes were already right.
TEST(NetworkConstruction, SetsFlushToZeroDenormalsAreZeroMasksAndRoundingWhateverTheyWere) {
    constexpr std::uint32_t ftz = ai::mxcsr_flush_to_zero;
    constexpr std::uint32_t daz = ai::mxcsr_denormals_are_zero;
    constexpr std::uint32_t masks = ai::mxcsr_exception_masks;
    // Both bits of the MXCSR rounding field are set, which selects rounding toward zero.
    constexpr std::uint32_t toward_zero = 0x6000;
    constexpr std::uint32_t divide_by_zero_mask = 0x0200;
    constexpr std::uint32_t overflow_mask = 0x0400;
    // The control registers belong to the thread and outlast the network, so the values found here
    // are put back before the test ends.
    const std::uint32_t saved_mxcsr = _mm_getcsr();
    fpu_control_t saved_x87;
    _FPU_GETCW(saved_x87);

    // Flushing off, two exceptions unmasked, rounding toward zero; x87 at
    // extended precision rounding down with its overflow unmasked.
    _mm_setcsr(((saved_mxcsr & ~(ftz | daz | masks)) | masks | toward_zero) & ~(divide_by_zero_mask | overflow_mask));
    // _FPU_EXTENDED and _FPU_RC_ZERO have both bits of their fields set, so here they also serve
    // as masks that empty the precision and rounding fields before the new settings go in.
    fpu_control_t x87 = (saved_x87 & ~(_FPU_EXTENDED | _FPU_RC_ZERO | _FPU_MASK_OM)) | _FPU_EXTENDED | _FPU_RC_DOWN;
    _FPU_SETCW(x87);
    std::uint32_t mxcsr = 0;
    fpu_control_t x87_after = 0;
    {
        network net;
        // Read while the network still exists, so the values are those that the constructor left
        // and its destructor has had no part in them.
        mxcsr = _mm_getcsr();
        _FPU_GETCW(x87_after);
    }
    // Restored ahead of the checks, so that a failing expectation does not leave the changed modes
    // to the tests that follow.
    _mm_setcsr(saved_mxcsr);
    _FPU_SETCW(saved_x87);

    EXPECT_EQ(mxcsr & ftz, ftz);
    EXPECT_EQ(mxcsr & daz, daz);
    EXPECT_EQ(mxcsr & masks, masks);
    EXPECT_EQ(mxcsr & ai::mxcsr_rounding, 0u) << "rounding to nearest";
    const fpu_control_t x87_masks =
        _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    EXPECT_EQ(x87_after & x87_masks, x87_masks);
    // _FPU_EXTENDED is the mask of the precision field and _FPU_SINGLE is zero, so this asks that
    // both precision bits are clear. The rounding check below works the same way with _FPU_RC_ZERO
    // and _FPU_RC_NEAREST.
    EXPECT_EQ(x87_after & _FPU_EXTENDED, _FPU_SINGLE) << "24-bit precision";
    EXPECT_EQ(x87_after & _FPU_RC_ZERO, _FPU_RC_NEAREST);
}

// Four draws in a row serve as the mark of a seed, because a single draw could agree between two
// seeds by chance. Calling this moves the generator on.
std::vector<std::int32_t> first_draws() {
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 4; ++i) drawn.push_back(ai::random15_next());
    return drawn;
}

// The fixed seed 1 gives a known state before construction. If the constructor did not seed the
// generator, the draws would be those of seed 1, whatever ran earlier.
std::vector<std::int32_t> draws_after_construction() {
    ai::random15_seed(1);
    network net;
    return first_draws();
}

// Seeds the shared generator again, so the draws to be compared must already have been taken when
// this is called.
std::vector<std::int32_t> draws_from_seed(std::uint32_t seed) {
    ai::random15_seed(seed);
    return first_draws();
}

// Whether `drawn` follows a seed from the clock between `before` and `after`.
bool seeded_from_clock(const std::vector<std::int32_t>& drawn, std::time_t before, std::time_t after) {
    // Construction may fall on either side of a change of second, so each second of the range is
    // tried, both ends included: with before 100 and after 101, the seeds 100 and 101 are
    // compared.
    for (std::time_t t = before; t <= after; ++t) {
        if (draws_from_seed(static_cast<std::uint32_t>(t)) == drawn) return true;
    }
    return false;
}

TEST(NetworkConstruction, SeedsTheGeneratorWithTheCurrentTime) {
    ::unsetenv("KELVAROM_TEST_SEED");
    const std::time_t before = std::time(nullptr);
    const std::vector<std::int32_t> drawn = draws_after_construction();
    // The end of the range is read after the draws were made, so the moment of construction lies
    // within it.
    EXPECT_TRUE(seeded_from_clock(drawn, before, std::time(nullptr)))
        << "the draws after construction do not follow a seed from the clock";
}

// The program's tests fix the seed; a value that is not a whole 32-bit
// decimal number leaves the clock in charge.
TEST(NetworkConstruction, SeedsTheGeneratorWithTheTestSeedWhenItIsANumber) {
    // An empty `seed` stands for a text that must be ignored. 4294967295 is the largest 32-bit
    // value and is taken, while 4294967296 is one too large; a sign, a leading blank or a trailing
    // letter also sends the constructor back to the clock.
    const struct {
        const char* text;
        std::optional<std::uint32_t> seed;
    } cases[] = {
        {"12345", 12345u},    {"0", 0u},          {"4294967295", 4294967295u},
        {"", std::nullopt},   {"12x", std::nullopt}, {"-1", std::nullopt},
        {" 7", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        ::setenv("KELVAROM_TEST_SEED", c.text, 1);
        const std::time_t before = std::time(nullptr);
        const std::vector<std::int32_t> drawn = draws_after_construction();
        // Taken right after the draws, which keeps the range of seconds that count as a clock seed
        // short.
        const std::time_t after = std::time(nullptr);
        if (c.seed) {
            EXPECT_EQ(drawn, draws_from_seed(*c.seed)) << '"' << c.text << '"';
        } else {
            EXPECT_TRUE(seeded_from_clock(drawn, before, after)) << '"' << c.text << '"';
        }
    }
    ::unsetenv("KELVAROM_TEST_SEED");
}

TEST(NetworkFileName, FollowsTheClassAndBothParameters) {
    network net;
    struct row {
        std::int32_t p0;
        std::int32_t p1;
        const char* operant;
        const char* with_echolines;
    };
    const row rows[] = {
        {30, 6, "net_o_30_6_4_insightful_operant_7.dat", "net_c_30_6_4_insightful_operant_7.dat"},
        {0, 0, "net_o_0_0_4_insightful_operant_7.dat", "net_c_0_0_4_insightful_operant_7.dat"},
        {-1, 6, "net_o_-1_6_4_insightful_operant_7.dat", "net_c_-1_6_4_insightful_operant_7.dat"},
        {INT_MIN, INT_MIN, "net_o_-2147483648_-2147483648_4_insightful_operant_7.dat",
         "net_c_-2147483648_-2147483648_4_insightful_operant_7.dat"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operant);
        // Index 0 supplies the first number in the name and index 1 the second, so 30 and 6 give
        // "net_o_30_6_...".
        net.set_echoline_param(r.p0, 0);
        net.set_echoline_param(r.p1, 1);
        EXPECT_EQ(net.net_file_name(), r.operant);
        // A qualified call bypasses virtual dispatch and reaches the form of the named class:
        // net_c_ with both parameters here, and below a name without any parameters.
        EXPECT_EQ(net.kelvar_1_with_echolines_ct::net_file_name(), r.with_echolines);
        EXPECT_EQ(net.kelvar_1_net_ct::net_file_name(), "net_4_insightful_operant_7.dat");
        // Through the base, the object's own form.
        const ai::kelvar_1_net_ct& base = net;
        EXPECT_EQ(base.net_file_name(), r.operant);
    }
    // The longest name the parameters can give still fits a Windows path.
    net.set_echoline_param(INT_MIN, 0);
    net.set_echoline_param(INT_MIN, 1);
    // INT_MIN has the longest decimal form of a 32-bit integer, 11 characters with its sign, so
    // two of them give the longest name: 56 characters.
    EXPECT_LT(net.net_file_name().size(), 260u);
}

TEST(NetworkEchoLineParams, SetOnlyIndexZeroAndOne) {
    network net;
    populate(net);
    // Kept to show at the end that setting parameters leaves the value of an input cell alone.
    const ai::cell_value before = pc::input_element_at(0)->input_cell.value;
    struct row {
        std::int32_t value;
        std::int32_t index;
        std::int32_t p0;
        std::int32_t p1;
    };
    // The rows build on one another, so their order matters. The first two set 30 and 7, the next
    // three use an index outside 0 and 1 and must leave both as they are, and the last changes
    // index 0 alone.
    const row rows[] = {
        {30, 0, 30, 0}, {7, 1, 30, 7}, {99, 2, 30, 7}, {99, -1, 30, 7}, {99, INT_MAX, 30, 7}, {-5, 0, -5, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "index " << r.index);
        net.set_echoline_param(r.value, r.index);
        EXPECT_EQ(net.echoline_params[0], r.p0);
        EXPECT_EQ(net.echoline_params[1], r.p1);
        EXPECT_TRUE(network_lock_free());
    }
    EXPECT_TRUE(same_pair(pc::input_element_at(0)->input_cell.value, before));
}

// --- The echo-line clear -------------------------------------------------

constexpr ai::cell_value stirred_value{0.5f, 1.0f};
// Differs from stirred_value, so a prediction overwritten with a cell's value is noticed as well
// as one that was emptied.
constexpr ai::cell_value stirred_prediction{0.25f, 1.0f};

// The overloads of set_all and all_are take a weight vector or a value pair under one name, so the
// generic lambdas below can handle ring cells and line cells without knowing their type.
template <std::size_t N>
void set_all(ai::weights_A<N>& w, float v) {
    for (std::size_t i = 0; i < N; ++i) w[i] = v;
}
// The number is ignored: a pair has just one stirred form, whereas a weight vector is filled with
// the number given.
void set_all(ai::cell_value& v, float) { v = stirred_value; }

template <std::size_t N>
bool all_are(const ai::weights_A<N>& w, float v) {
    for (std::size_t i = 0; i < N; ++i) {
        if (w[i] != v) return false;
    }
    return true;
}
// Here the number only chooses the question: 0 asks for the empty pair, anything else for the
// stirred one.
bool all_are(const ai::cell_value& v, float x) {
    return x == 0.0f ? is_empty_pair(v) : same_pair(v, stirred_value);
}

// What one element's echo-line data look like: all records stirred, all
// cleared, or a mix; and whether what the clear must keep is still there.
struct echo_look {
    std::int32_t stirred = 0;
    std::int32_t cleared = 0;
    std::int32_t other = 0;
    // The position of each ring visited. A cleared network needs -1 in all of them.
    std::vector<std::int32_t> positions;
    // Starts true and is only ever combined with &&, so one lost state or prediction makes it
    // false for the whole look.
    bool kept = true;
    // The total number of classifiers in the cells visited, which shows whether a clear dropped
    // some.
    std::int32_t classifiers = 0;

    template <class Record>
    void record(const Record& r) {
        // A weight vector counts as stirred or cleared only if all its weights agree. One that was
        // cleared in part falls into `other` and makes the verdict "mixed".
        if (all_are(r, 1.0f)) {
            ++stirred;
        } else if (all_are(r, 0.0f)) {
            ++cleared;
        } else {
            ++other;
        }
    }
    // Every record stirred, or every record cleared and the rings rewound.
    std::string verdict() const {
        // The ring positions play no part in this verdict. They count only for "cleared": if each
        // record is empty but a ring still stands at 5, the result is "mixed".
        if (other == 0 && cleared == 0) return "stirred";
        bool rewound = true;
        for (std::int32_t p : positions) rewound = rewound && p == -1;
        if (other == 0 && stirred == 0 && rewound) return "cleared";
        return "mixed";
    }
};

template <class Ring>
void stir_ring(Ring& ring) {
    // A position other than -1, so that the rewinding by a clear can be seen.
    ring.position = 5;
    ai::for_each_element(ring, [](auto& cell) { set_all(cell.value, 1.0f); });
}

template <class Block>
void stir_block(Block& block) {
    stir_ring(block.ring);
    auto& cells = block.outputcells;
    // A state set on purpose, which look_at_block expects to find again after the clear.
    cells.state = ai::echoline_source::operant_line;
    auto stir_cell = [](auto& cell) {
        set_all(cell.value, 1.0f);
        // Only cell types that have an associated line with operants get a classifier; for the
        // others this statement is dropped at compile time.
        if constexpr (requires { cell.assoc_line.operants.first; }) cell.assoc_line.operants.emplace_back();
    };
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.output_lines[k], stir_cell);
    ai::for_each_element(cells.operant_line, stir_cell);
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.operant_output_lines[k], stir_cell);
}

template <class DelayBlock>
void stir_delays(DelayBlock& block) {
    stir_ring(block.ring);
    ai::for_each_element(block.delay_lines, [](auto& d) {
        for (auto* cell : {&d.cell_11.value, &d.cell_12.value, &d.cell_13.value, &d.cell_14.value}) {
            *cell = stirred_value;
        }
        // The predictions are set apart from the values because a clear treats them differently:
        // it empties the values and must leave these.
        d.cell_11.prediction = stirred_prediction;
        d.cell_12.prediction = stirred_prediction;
        d.cell_13.prediction = stirred_prediction;
        d.cell_14.prediction = stirred_prediction;
    });
}

// Visits the same cells as stir_block and adds them to `out`. Several blocks share one echo_look,
// so the counts are sums over all the elements of a kind.
template <class Block>
void look_at_block(const Block& block, echo_look& out) {
    out.positions.push_back(block.ring.position);
    ai::for_each_element(block.ring, [&out](const auto& cell) { out.record(cell.value); });
    const auto& cells = block.outputcells;
    out.kept = out.kept && cells.state == ai::echoline_source::operant_line;
    auto look = [&out](const auto& cell) {
        out.record(cell.value);
        if constexpr (requires { cell.assoc_line.operants.first; }) out.classifiers += cell.assoc_line.operants.size();
    };
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.output_lines[k], look);
    ai::for_each_element(cells.operant_line, look);
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.operant_output_lines[k], look);
}

template <class DelayBlock>
void look_at_delays(const DelayBlock& block, echo_look& out) {
    out.positions.push_back(block.ring.position);
    ai::for_each_element(block.ring, [&out](const auto& cell) { out.record(cell.value); });
    ai::for_each_element(block.delay_lines, [&out](const auto& d) {
        out.record(d.cell_11.value);
        out.record(d.cell_12.value);
        out.record(d.cell_13.value);
        out.record(d.cell_14.value);
        // Predictions go into `kept` and not through record(), since counting them as stirred
        // would turn each cleared block into a "mixed" one.
        for (const ai::cell_value* p : {&d.cell_11.prediction, &d.cell_12.prediction, &d.cell_13.prediction,
                                        &d.cell_14.prediction}) {
            out.kept = out.kept && same_pair(*p, stirred_prediction);
        }
    });
}

// The three kinds of element are looked at apart, because the base class's clear reaches the
// inputs only.
struct network_look {
    echo_look inputs;
    echo_look outputs;
    echo_look pipeline13;
};

// An input element has both a delay block and a classifier with echo lines, an output element only
// the classifier, and a pipeline 13 element only the delay block. look_at_network follows the same
// division.
void stir_network() {
    pc::for_each_input_element([](ai::input_element& e) {
        stir_delays(e.delay_block);
        stir_block(e.input_cell.classifier.echolines);
    });
    pc::for_each_output_element([](ai::output_element& e) { stir_block(e.classifier.echolines); });
    pc::for_each_pipeline13_element([](ai::pipeline13_element& e) { stir_delays(e.delay_block); });
}

network_look look_at_network() {
    network_look out;
    pc::for_each_input_element([&out](ai::input_element& e) {
        look_at_delays(e.delay_block, out.inputs);
        look_at_block(e.input_cell.classifier.echolines, out.inputs);
    });
    pc::for_each_output_element([&out](ai::output_element& e) { look_at_block(e.classifier.echolines, out.outputs); });
    pc::for_each_pipeline13_element(
        [&out](ai::pipeline13_element& e) { look_at_delays(e.delay_block, out.pipeline13); });
    return out;
}

// The network saved as it is and loaded again, its echo lines cleared or not.
void save_and_load(network& net, bool clear) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    // A failed ASSERT leaves only this helper, so the calling test still runs its own checks for
    // the row.
    ASSERT_TRUE(net.save_to_file(file.c_str()));
    ASSERT_TRUE(net.load_from_file_and_clear(file.c_str(), clear));
}

TEST(NetworkEchoLineClear, ClearsTheValuesOfItsClassAndKeepsStatePredictionsAndClassifiers) {
    struct row {
        const char* name;
        std::function<void(network&)> clear;
        const char* inputs;
        const char* outputs;
        const char* pipeline13;
    };
    // The call through a base reference must reach the override and clear all three kinds, while
    // the qualified call runs the base class's version and leaves outputs and pipeline 13 stirred.
    // The two load rows show that the saved file carries the echo lines and that the flag decides
    // whether they survive.
    const row rows[] = {
        {"network", [](network& net) { net.clear_echolines(); }, "cleared", "cleared", "cleared"},
        {"through the base", [](network& net) { static_cast<ai::kelvar_1_with_echolines_ct&>(net).clear_echolines(); },
         "cleared", "cleared", "cleared"},
        {"the base class's clear",
         [](network& net) { net.kelvar_1_with_echolines_ct::clear_echolines(); }, "cleared", "stirred", "stirred"},
        {"a load that clears", [](network& net) { save_and_load(net, true); }, "cleared", "cleared", "cleared"},
        {"a load that keeps them", [](network& net) { save_and_load(net, false); }, "stirred", "stirred", "stirred"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        // The elements must exist before stir_network runs, since it only fills what the
        // collection already holds.
        net.resize_pipeline1_level2(2);
        net.resize_pipeline3_level2(2);
        net.resize_pipeline13_level2_locked();
        stir_network();
        r.clear(net);
        EXPECT_TRUE(network_lock_free());
        // The elements are looked up anew in the collection, so no pointer from before a load is
        // used.
        const network_look look = look_at_network();
        EXPECT_EQ(look.inputs.verdict(), r.inputs);
        EXPECT_EQ(look.outputs.verdict(), r.outputs);
        EXPECT_EQ(look.pipeline13.verdict(), r.pipeline13);
        EXPECT_TRUE(look.inputs.kept);
        EXPECT_TRUE(look.outputs.kept);
        EXPECT_TRUE(look.pipeline13.kept);
        // Two outputs with 16 such cells each, spread over the four operant output lines. The
        // number must hold after a clear and also after a save and load.
        EXPECT_EQ(look.outputs.classifiers, 2 * 16) << "one classifier per operant output line cell";
        // A look that met no records would have zero counts, which verdict() reads as "stirred",
        // so this makes sure that there was something to judge.
        EXPECT_GT(look.inputs.stirred + look.inputs.cleared, 0);
    }
}

}  // namespace
