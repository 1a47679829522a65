// Encoding a value into the activation of an input cell (8 nodes) and an
// output cell (4 nodes): nearest node, ties, node counts, the band, NaN and
// -0.0, and the softmax and two-best forms.
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "passes/value_encoding.h"
#include "tests/support/float_bits.h"

namespace {

using container_tests::bits;
using container_tests::describe;
using container_tests::nan;

constexpr float off = FLT_MAX;  // the band threshold that switches the band off
// It lies outside the counts that the table tries on purpose, among them -3, so those still reach
// the classifier.
constexpr std::int32_t built = -100;  // node count: the built node set

struct encoding_case {
    const char* name;
    std::int32_t lanes;  // 8: scores_to_activation, 4: encode_value_4lanes
    std::vector<float> node_values;  // empty: the built node set
    std::int32_t node_count;
    ai::cell_value value;
    float threshold;
    // A case with 4 lanes fills the first four entries, and the comparison stops there.
    std::array<float, 8> expected;
    // The 4-lane encoder takes no method, so output rows name one just to reach the field n after
    // it.
    std::int32_t method = ai::encode_winner_take_all;
    std::int32_t n = 0;  // lanes handed to the encoder; 0: all of them
};

// The built set comes first, since building afterwards would undo the changes. A list shorter than
// the node set replaces the leading nodes and leaves the others as built: {0, 0.1, 0.3, 0.3}
// changes lanes 0 to 3 of 8. The count is replaced last and unchecked, so the encoder itself has
// to bound a 9 or a -3.
template <class Classifier>
void set_nodes(Classifier& c, const encoding_case& k, float step) {
    ai::point_set_ctor(c, step);
    for (std::size_t i = 0; i < k.node_values.size(); ++i) c.nodes[i] = {k.node_values[i], 1.0f};
    if (k.node_count != built) c.node_count = k.node_count;
}

std::array<float, 8> encode(const encoding_case& k) {
    std::array<float, 8> out{};
    if (k.lanes == 8) {
        ai::input_classifier_8 c;
        set_nodes(c, k, ai::eight_node_step);
        // With 0.5 in all lanes beforehand, a lane that the encoder forgets differs from the
        // expected 0 or 1. This matters for n = 4, where lanes 4 to 6 must still be cleared.
        for (std::size_t i = 0; i < 8; ++i) c.activation[i] = 0.5f;  // what an encoding overwrites
        ai::scores_to_activation(c, ai::nearest_point_scorer{}, k.n == 0 ? 8 : k.n, k.value, c.activation, k.method,
                                 k.threshold);
        for (std::size_t i = 0; i < 8; ++i) out[i] = c.activation[i];
    } else {
        ai::input_classifier_4 c;
        set_nodes(c, k, ai::four_node_step);
        ai::encode_value_4lanes(k.value, c, k.n == 0 ? 4 : k.n, c.activation, k.threshold);
        for (std::size_t i = 0; i < 4; ++i) out[i] = c.activation[i];
    }
    return out;
}

std::string lanes_text(const std::array<float, 8>& a, std::int32_t n) {
    std::string s;
    for (std::int32_t i = 0; i < n; ++i) s += describe(a[static_cast<std::size_t>(i)]) + " ";
    return s;
}

// A pair encodes first / second, so {3, 4} is 0.75 and lies nearest to 5/7, lane 5. A band adds
// nodes m to the nearest one: threshold <= m <= value for a value not below zero, value <= m <=
// -threshold for a negative one. With 0.9 and 0.3 that gives 3/7 to 6/7, lanes 3 to 6. A smaller n
// cuts the band short but not the search for the nearest node, so lane 7 still wins with n = 4.
TEST(ValueEncoding, OneTableOfInputAndOutputEncodings) {
    // Softmax and two-best divide by means of an approximate reciprocal, which need not be exactly
    // 1.0 or 0.5. The expected lanes come from the same function, so the bits can be compared.
    const float r1 = ai::approx_reciprocal(1.0f);
    const float h2 = ai::approx_reciprocal(2.0f);
    const encoding_case cases[] = {
        // Input cells: 8 nodes at i/7, band off.
        {"switch on", 8, {}, built, {1.0f, 1.0f}, off, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"switch off", 8, {}, built, {0.0f, 1.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"value weighted by 4", 8, {}, built, {3.0f, 4.0f}, off, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"far below the nodes", 8, {}, built, {-3.0f, 1.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"far above the nodes", 8, {}, built, {7.0f, 1.0f}, off, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"two nodes at one value: the lower lane", 8, {0.0f, 0.1f, 0.3f, 0.3f}, built, {0.3f, 1.0f}, off,
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"count 5: the nearest node beats the free lanes above it", 8, {}, 5, {0.9f, 1.0f}, off,
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"count 0: lane 0", 8, {}, 0, {0.9f, 1.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"a count of 9 from a file counts 8", 8, {}, 9, {1.0f, 1.0f}, off, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"a negative count from a file counts 0", 8, {}, -3, {1.0f, 1.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"weight 0.0: NaN value, lane 0", 8, {}, built, {0.0f, 0.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"infinite value, lane 0", 8, {}, built, {1.0f, 0.0f}, off, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"band 0.3, value 0.9", 8, {}, built, {0.9f, 1.0f}, 0.3f, {0, 0, 0, 1, 1, 1, 1, 0}},
        {"band 0.3, value -0.5: nearest only", 8, {}, built, {-0.5f, 1.0f}, 0.3f, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"band 0.5, value 1.0: a node at the threshold is in", 8, {0.0f, 0.25f, 0.5f, 0.75f, 0.8f, 0.85f, 0.9f, 1.0f},
         built, {1.0f, 1.0f}, 0.5f, {0, 0, 1, 1, 1, 1, 1, 1}},
        {"band with a NaN value: nearest only", 8, {}, built, {nan, 1.0f}, 0.3f, {1, 0, 0, 0, 0, 0, 0, 0}},
        // -0.0 takes the non-negative band: threshold <= m <= -0.0 holds for node 0 alone; as a
        // negative value it would take -0.0 <= m <= 0.5, nodes 0 to 3.
        {"-0.0 counts as non-negative in the band", 8, {}, built, {-0.0f, 1.0f}, -0.5f, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"n = 4: the band stops at lane 4", 8, {}, built, {1.0f, 1.0f}, 0.3f, {0, 0, 0, 1, 0, 0, 0, 1},
         ai::encode_winner_take_all, 4},
        {"method 1 is winner-take-all too", 8, {}, built, {1.0f, 1.0f}, off, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"softmax", 8, {}, built, {3.0f / 7.0f, 1.0f}, off, {0, 0, 0, r1, 0, 0, 0, 0}, ai::encode_softmax},
        {"two best: the nearest and the lowest other lane", 8, {}, built, {6.0f / 7.0f, 1.0f}, off,
         {0, 0, 0, 0, 0, 0, r1, 0}, ai::encode_two_best},
        // Scores 0.0 at lane 0 (the nearest) and lanes 5 to 7 (free): the
        // two share evenly.
        {"two best of equal scores", 8, {}, 5, {0.0f, 1.0f}, off, {h2, 0, 0, 0, 0, h2, 0, 0}, ai::encode_two_best},
        {"another method keeps the scores", 8, {}, built, {0.0f, 1.0f}, off,
         {0, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, 5},
        // Output cells: 4 nodes at i/3, band 0.25.
        {"output 1.0: the band from 1/3 up", 4, {}, built, {1.0f, 1.0f}, 0.25f, {0, 1, 1, 1}},
        {"output 0.5", 4, {}, built, {0.5f, 1.0f}, 0.25f, {0, 1, 0, 0}},
        {"output 0.0", 4, {}, built, {0.0f, 1.0f}, 0.25f, {1, 0, 0, 0}},
        {"output 0.3: nearest 1/3 although above the value", 4, {}, built, {0.3f, 1.0f}, 0.25f, {0, 1, 0, 0}},
        {"output -0.6: nearest only", 4, {}, built, {-0.6f, 1.0f}, 0.25f, {1, 0, 0, 0}},
        {"output band off", 4, {}, built, {1.0f, 1.0f}, off, {0, 0, 0, 1}},
        {"output, two nodes at 0.5", 4, {0.0f, 0.5f, 0.5f, 1.0f}, built, {0.5f, 1.0f}, off, {0, 1, 0, 0}},
        {"output count 2: lane 1 wins over the free lanes", 4, {}, 2, {1.0f, 1.0f}, off, {0, 1, 0, 0}},
        {"output count 2, band on over all 4 lanes", 4, {}, 2, {1.0f, 1.0f}, 0.25f, {0, 1, 1, 1}},
        {"output NaN: lane 0, no band", 4, {}, built, {0.0f, 0.0f}, 0.25f, {1, 0, 0, 0}},
        {"output NaN, count 2: the first free lane", 4, {}, 2, {0.0f, 0.0f}, off, {0, 0, 1, 0}},
        {"output count 2, value 0.0: node 0 wins", 4, {}, 2, {0.0f, 1.0f}, off, {1, 0, 0, 0}},
        {"output count 0: lane 0", 4, {}, 0, {1.0f, 1.0f}, off, {1, 0, 0, 0}},
        {"output -1.0 over negative nodes: the band up to -0.25", 4, {-1.0f, -0.5f, 0.0f, 0.5f}, built,
         {-1.0f, 1.0f}, 0.25f, {1, 1, 0, 0}},
        {"output n = 2: the band stops at lane 2", 4, {}, built, {1.0f, 1.0f}, 0.25f, {0, 1, 0, 1},
         ai::encode_winner_take_all, 2},
        {"output count 7 from a file counts 4", 4, {}, 7, {1.0f, 1.0f}, off, {0, 0, 0, 1}},
    };
    for (const encoding_case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::array<float, 8> got = encode(k);
        bool same = true;
        // Comparing bits tells 0.0 from -0.0, which == would not. Lanes past k.lanes are left out.
        for (std::int32_t i = 0; i < k.lanes; ++i) same = same && bits(got[i]) == bits(k.expected[i]);
        EXPECT_TRUE(same) << "got " << lanes_text(got, k.lanes) << "\nexpected " << lanes_text(k.expected, k.lanes);
    }
}

TEST(ValueEncoding, NoLanesLeavesTheActivation) {
    ai::input_classifier_8 c;
    ai::point_set_ctor(c, ai::eight_node_step);
    for (std::size_t i = 0; i < 8; ++i) c.activation[i] = 0.25f;
    ai::scores_to_activation(c, ai::nearest_point_scorer{}, 0, {1.0f, 1.0f}, c.activation,
                             ai::encode_winner_take_all, off);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.activation[i], 0.25f);
}

// Hands scores straight to the second half of the encoding, without a classifier or a scorer. The
// score 0.0 gives exp(0) = 1, while -FLT_MAX gives 0, so the sum is 1 and lane 0 becomes the
// approximate reciprocal of 1. The other lanes must be exactly +0.0.
TEST(ValueEncoding, SoftmaxOfOneFiniteScore) {
    ai::weights_A<8> a;
    const float lowest = -FLT_MAX;
    ai::fill_lanes8(&lowest, a);
    a[0] = 0.0f;
    ai::activation_from_scores(nullptr, 8, {0.0f, 1.0f}, a, ai::encode_softmax, off);
    EXPECT_EQ(bits(a[0]), bits(ai::approx_reciprocal(1.0f)));
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(bits(a[i]), bits(0.0f)) << i;
}

TEST(ValueEncoding, BestLanesKeepTheEarlierOfEqualValues) {
    struct row {
        ai::weights_A<8> lanes;
        std::int32_t max_index, best, second;
    };
    // In the third row the two 4s compete for second place and lane 2 wins as the earlier one. In
    // the fourth the second best lies before the best, so it cannot be found by looking onward
    // from the best lane alone. In the last a NaN in lane 0 stays the best, because no later value
    // compares greater than it, and the second is the 2 in lane 2.
    const row rows[] = {
        {{{{1, 1, 0, 0, 0, 0, 0, 0}}}, 0, 0, 1},
        {{{{0, 2, 2, 1, 0, 0, 0, 0}}}, 1, 1, 2},
        {{{{5, 3, 4, 4, 0, 0, 0, 0}}}, 0, 0, 2},
        {{{{0, 0, 0, 0, 0, 0, 1, 3}}}, 7, 7, 6},
        {{{{nan, 1, 2, 0, 0, 0, 0, 0}}}, 0, 0, 2},
    };
    for (const row& r : rows) {
        // No lane has the index -1, so a result that was never written fails the comparison.
        std::int32_t index = -1;
        ai::lanes_max_index(r.lanes.array.data(), 8, &index);
        EXPECT_EQ(index, r.max_index);
        std::int32_t best = -1;
        std::int32_t second = -1;
        ai::lanes8_best_two(r.lanes, &best, &second);
        EXPECT_EQ(best, r.best);
        EXPECT_EQ(second, r.second);
    }
}

}  // namespace
