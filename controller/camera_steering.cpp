/*
 * Turns one camera image into a signed steering sum per row from its bright pixels and adds the
 * row values to a total that the caller keeps.
 */
#include "controller/camera_steering.h"

namespace camera {

bool estimate_steering(const std::uint8_t* image, std::uint32_t length, steering_estimate& out) noexcept {
    if (image == nullptr || length < image_bytes) return false;
    for (std::int32_t r = 0; r < image_rows; ++r) {
        float sum = 0.0f;
        bool bright = false;
        for (std::int32_t c = 0; c < image_columns; ++c) {
            const std::uint8_t* pixel = image + (r * image_columns + c) * pixel_bytes;
            if (pixel[1] <= 128) continue;
            // Row 0, column 14 adds 7 x 0.2 x 7 = 9.8; row 4, column 0 adds 3 x 0.2 x -7 = -4.2.
            sum += static_cast<float>(7 - r) * 0.2f * static_cast<float>(c - 7);
            bright = true;
            out.seen = true;
        }
        if (bright) {
            out.rows[r] = sum;
        } else {
            out.every_row = false;
        }
        out.total += out.rows[r];
    }
    return true;
}

}  // namespace camera
