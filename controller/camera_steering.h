// The steering estimate from the robot's camera image: 5 rows of 15 pixels
// of three bytes, row after row, as the simulator's camera object hands it
// over. Nothing in the running controller reads the camera; the estimate is
// here for a controller that does.
//
// A pixel is bright when its second byte is above 128. Each bright pixel at
// row r and column c adds (7 - r) x 0.2 x (c - 7) to its row's sum: left of
// the centre column steers negative, right of it positive, nearer rows
// (lower r) weigh more. Pure function on the caller's data; no lock.
#pragma once

#include <cstdint>

namespace camera {

inline constexpr std::int32_t image_rows = 5;
inline constexpr std::int32_t image_columns = 15;
inline constexpr std::int32_t pixel_bytes = 3;
inline constexpr std::uint32_t image_bytes = image_rows * image_columns * pixel_bytes;

// What the estimate updates; the caller sets it up and keeps it between
// images. A row without a bright pixel keeps its earlier value.
struct steering_estimate {
    float rows[image_rows] = {};
    // Set when any pixel of an image was bright; never cleared here.
    bool seen = false;
    // Cleared when a row of an image had no bright pixel; never set here.
    bool every_row = true;
    // Every row's value is added, image after image.
    float total = 0.0f;
};

// Adds the image's estimate into out. An image of fewer than image_bytes
// bytes (a short reply from the simulator) is refused: false, out unchanged.
bool estimate_steering(const std::uint8_t* image, std::uint32_t length, steering_estimate& out) noexcept;

}  // namespace camera
