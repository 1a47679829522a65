// The camera's steering estimate on small hand-made images.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "controller/camera_steering.h"

namespace {

using image = std::array<std::uint8_t, camera::image_bytes>;

// A dark image with the given pixels' second byte set to `level`.
struct pixel {
    std::int32_t row;
    std::int32_t column;
};
image make_image(std::initializer_list<pixel> pixels, std::uint8_t level = 200) {
    image out{};
    for (const pixel& p : pixels) {
        // Pixels lie row by row, and the + 1 picks the second of a pixel's bytes. All other bytes
        // stay zero from the initialiser, so a listed pixel differs from a dark one in that byte
        // alone.
        out[static_cast<std::size_t>((p.row * camera::image_columns + p.column) * camera::pixel_bytes + 1)] = level;
    }
    return out;
}

// One pixel in each of the five rows, so that every row gets a value of its own. Column 3 is 4
// left of the centre: row 0 gives 7 x 0.2 x -4 = -5.6, and the five rows together -20.
image column(std::int32_t c) {
    return make_image({{0, c}, {1, c}, {2, c}, {3, c}, {4, c}});
}

// The row with pixels at columns 0, 14 and 13 shows that a row sums its pixels: in row 2 the
// factor is 1.0, and -7 + 7 + 6 = 6. The centre column shows that brightness sets the flags, not
// the value: its rows come to 0 and still count as seen.
TEST(CameraSteering, BrightPixelsSteerTowardsTheirSideWeightedByNearness) {
    struct row {
        const char* name;
        image picture;
        float rows[5];  // expected, from rows that start at 0.5 each
        bool seen;
        bool every_row;
    };
    // Row r, column c adds (7 - r) x 0.2 x (c - 7): 1.4, 1.2, 1.0, 0.8, 0.6 per column from the centre.
    const row rows[] = {
        {"a column left of the centre", column(3), {-5.6f, -4.8f, -4.0f, -3.2f, -2.4f}, true, true},
        {"a column right of the centre", column(11), {5.6f, 4.8f, 4.0f, 3.2f, 2.4f}, true, true},
        {"the centre column counts nothing", column(7), {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true, true},
        {"no bright pixel", image{}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, false, false},
        {"one row only", make_image({{2, 0}, {2, 14}, {2, 13}}), {0.5f, 0.5f, 6.0f, 0.5f, 0.5f}, true, false},
        {"a second byte of 128 is not bright", make_image({{0, 0}}, 128), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, false,
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        camera::steering_estimate estimate;
        // A start other than zero tells a row left alone (still 0.5) from one set to 0, and a row
        // replaced (-5.6) from one added to (-5.1).
        for (float& v : estimate.rows) v = 0.5f;
        estimate.total = 1.0f;
        ASSERT_TRUE(camera::estimate_steering(r.picture.data(), camera::image_bytes, estimate));
        float total = 1.0f;
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_NEAR(estimate.rows[k], r.rows[k], 1e-5f) << "row " << k;
            // Rows without a bright pixel count too, with the value they kept: the dark image
            // gives 1 + 5 x 0.5 = 3.5.
            total += r.rows[k];
        }
        EXPECT_NEAR(estimate.total, total, 1e-4f) << "every row's value is added to the total";
        EXPECT_EQ(estimate.seen, r.seen);
        EXPECT_EQ(estimate.every_row, r.every_row);
    }
}

TEST(CameraSteering, OnlyTheSecondByteMakesAPixelBright) {
    image picture{};
    picture[0] = 255;  // row 0, column 0: first and third bytes
    picture[2] = 255;
    camera::steering_estimate estimate;
    ASSERT_TRUE(camera::estimate_steering(picture.data(), camera::image_bytes, estimate));
    EXPECT_FALSE(estimate.seen);
    // The rows of a new estimate are zero, so adding the kept rows leaves the total at zero.
    EXPECT_EQ(estimate.total, 0.0f);
}

TEST(CameraSteering, TheFlagsAreTheCallersAcrossImages) {
    camera::steering_estimate estimate;
    const image left = column(3);
    ASSERT_TRUE(camera::estimate_steering(left.data(), camera::image_bytes, estimate));
    const image dark{};
    ASSERT_TRUE(camera::estimate_steering(dark.data(), camera::image_bytes, estimate));
    EXPECT_TRUE(estimate.seen) << "a dark image does not clear it";
    // The dark image cleared this flag, while the one above outlived it: one bright image is
    // enough for the first, and one incomplete image is enough against the second.
    EXPECT_FALSE(estimate.every_row);
    ASSERT_TRUE(camera::estimate_steering(left.data(), camera::image_bytes, estimate));
    EXPECT_FALSE(estimate.every_row) << "a bright image does not set it again";
    EXPECT_NEAR(estimate.rows[0], -5.6f, 1e-5f);
    // Each of the three calls adds -20: the first and third from their own pixels, the second from
    // the rows that the first left behind.
    EXPECT_NEAR(estimate.total, 3 * -20.0f, 1e-3f) << "the dark image adds the kept rows again";
}

TEST(CameraSteering, AShortImageIsRefusedAndChangesNothing) {
    const image picture = column(3);
    camera::steering_estimate estimate;
    // One byte less than a whole image is already too short, though the buffer itself is complete;
    // the null pointer below comes with the full size, so each refusal has a single cause.
    EXPECT_FALSE(camera::estimate_steering(picture.data(), camera::image_bytes - 1, estimate));
    EXPECT_FALSE(camera::estimate_steering(nullptr, camera::image_bytes, estimate));
    EXPECT_FALSE(estimate.seen);
    // A new estimate starts with this flag true, so false here would mean that a refused image had
    // been looked at.
    EXPECT_TRUE(estimate.every_row);
    EXPECT_EQ(estimate.total, 0.0f);
    EXPECT_EQ(estimate.rows[0], 0.0f);
}

}  // namespace
