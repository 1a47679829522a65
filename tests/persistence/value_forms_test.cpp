// Persisted forms of the value pair, the float element and the fixed arrays.
#include "persistence/value_forms.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include "tests/persistence/file_bytes.h"

namespace {

using ai::cell_value;
using persistence_tests::file_bytes;
using persistence_tests::header_bytes;
using persistence_tests::hex;
using persistence_tests::load_file;
using persistence_tests::save_body;
using persistence_tests::save_file;

using float4 = sse_vector::aligned_array<4, float, 16>;
using pairs4 = type_array::T_A<4, cell_value>;

// Copying the bytes with memcpy reads the representation without breaking aliasing rules, and
// gives an integer that can be compared where a NaN could not.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float from_bits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(ValueForms, ValuePairIsItsTwoFloatsBitForBit) {
    const float nan = from_bits(0x7fc01234u);
    // FLT_MIN is the smallest normal float, 0x00800000, and 0x00000001 the smallest denormal. With
    // the NaN's low bits 0x1234 they show up any rounding, flushing to zero or NaN rewriting on
    // the way through the archive.
    const cell_value pairs[] = {{0.0f, FLT_MIN}, {-2.5f, 0.5f}, {nan, from_bits(0x00000001u)}};
    // One info() serves all three pairs: class information precedes the first object of a type and
    // is not repeated for later ones.
    const std::string expected = file_bytes()
                                     .info()
                                     .f32(0.0f)
                                     .u32(0x00800000u)
                                     .f32(-2.5f)
                                     .f32(0.5f)
                                     .u32(0x7fc01234u)
                                     .u32(0x00000001u);
    EXPECT_EQ(hex(save_body(pairs[0], pairs[1], pairs[2])), hex(expected));

    // 9.0f occurs in none of the pairs, so a field that the load leaves alone fails the
    // comparison.
    cell_value loaded[3] = {{9.0f, 9.0f}, {9.0f, 9.0f}, {9.0f, 9.0f}};
    load_file(header_bytes() + expected, loaded[0], loaded[1], loaded[2]);
    for (int i = 0; i < 3; ++i) {
        // Compared as bits because a NaN is unequal to itself, so EXPECT_EQ on the floats would
        // fail even after a perfect load.
        EXPECT_EQ(bits(loaded[i].weighted_sum), bits(pairs[i].weighted_sum)) << i;
        EXPECT_EQ(bits(loaded[i].weight), bits(pairs[i].weight)) << i;
    }
}

TEST(ValueForms, FloatElementIsItsFloat) {
    const type_array::NT_W<float> a{0.25f}, b{-1.0f};
    EXPECT_EQ(hex(save_body(a, b)), hex(file_bytes().info().f32(0.25f).f32(-1.0f)));
}

TEST(ValueForms, FixedArraysWriteCountThenElements) {
    float4 floats;
    for (int i = 0; i < 4; ++i) floats[i] = 0.5f * static_cast<float>(i + 1);
    pairs4 nodes;
    for (int i = 0; i < 4; ++i) nodes[i] = {static_cast<float>(i), 1.0f};
    ai::weights_A<4> weights;
    // Element 0 becomes -0.0f, whose sign only a byte comparison can see, since -0.0f == 0.0f.
    for (int i = 0; i < 4; ++i) weights[i] = -static_cast<float>(i);

    file_bytes expected;
    expected.info().u32(4);  // float4, count
    for (int i = 0; i < 4; ++i) expected.f32(floats[i]);
    expected.info().info().u32(4).info();  // T_A, its aligned_array, count, cell_value
    for (int i = 0; i < 4; ++i) expected.f32(nodes[i].weighted_sum).f32(nodes[i].weight);
    expected.u32(4);  // the second T_A: no class information again
    for (int i = 0; i < 4; ++i) expected.f32(nodes[i].weighted_sum).f32(nodes[i].weight);
    expected.info().u32(4);  // weights_A<4>, then its float4, already known
    for (int i = 0; i < 4; ++i) expected.f32(weights[i]);
    EXPECT_EQ(hex(save_body(floats, nodes, nodes, weights)), hex(expected));

    float4 f{};
    pairs4 n1, n2;
    ai::weights_A<4> w{};
    load_file(header_bytes() + expected.str(), f, n1, n2, w);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f[i], floats[i]);
        EXPECT_EQ(n1[i].weighted_sum, nodes[i].weighted_sum);
        EXPECT_EQ(n2[i].weight, nodes[i].weight);
        EXPECT_EQ(w[i], weights[i]);
    }
    // Saving the loaded objects again covers what the loop skips: the weights of n1, the sums of
    // n2 and the sign of w[0].
    EXPECT_EQ(save_file(f, n1, n2, w), header_bytes() + expected.str());
}

TEST(ValueForms, StoredArrayCountDecidesHowManyElementsLoad) {
    struct Case {
        std::uint32_t count;
        bool loads;
        int elements_loaded;
    };
    // Counts up to the capacity of 4 load, and 5 is the first refused. 0xFFFFFFFF would pass a
    // signed comparison as -1.
    const Case cases[] = {{0, true, 0}, {3, true, 3}, {4, true, 4}, {5, false, 0}, {0xFFFFFFFFu, false, 0}};
    for (const Case& c : cases) {
        file_bytes body;
        body.info().u32(c.count);
        // At most five floats are written, so the huge count needs no huge body.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(c.count, 5); ++i) body.f32(10.0f + static_cast<float>(i));
        float4 a;
        for (int i = 0; i < 4; ++i) a[i] = -1.0f;
        try {
            load_file(header_bytes() + body.str(), a);
            EXPECT_TRUE(c.loads) << c.count << ": accepted";
        } catch (const boost::archive::archive_exception& e) {
            EXPECT_FALSE(c.loads) << c.count << ": " << e.what();
            // The text tells a refused count from other archive errors, such as a body that ends
            // early.
            EXPECT_STREQ(e.what(), "array size too short");
        }
        // Count 3 gives 10, 11, 12, -1. A refused count must leave four times -1, so the check has
        // to come before the first element is stored.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a[i], i < c.elements_loaded ? 10.0f + static_cast<float>(i) : -1.0f) << c.count << " " << i;
    }
}

TEST(ValueForms, ArrayOfPairsCutAnywhereFails) {
    pairs4 nodes;
    const std::string file = save_file(nodes);
    // The cuts run from a bare header to one byte short of the whole file; the full length is left
    // out because it would load.
    for (std::size_t n = persistence::archive_header_size; n < file.size(); ++n) {
        pairs4 loaded;
        EXPECT_THROW(load_file(file.substr(0, n), loaded), boost::archive::archive_exception) << n;
    }
}

}  // namespace
