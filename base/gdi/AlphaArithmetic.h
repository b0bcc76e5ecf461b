// The three ways a blend is divided back to 8 bits. Each is fixed by the
// results it must reproduce, so they are not interchangeable: every scalar
// blend calls one of these, and every SIMD form computes the same integers.
#pragma once

namespace alpha {

// Truncating division by 255: the device layer's AlphaBlend, whose products
// (source by constant alpha, destination by the remaining coverage) each
// drop their fraction, as the platform function does.
constexpr unsigned divide255Truncated(unsigned v) {
    return v / 255;
}

// Rounded division by 255: drawing an image with an alpha plane (a PNG with
// alpha, its colour blend and the coverage of the fourth byte) and laying a
// premultiplied 32-bit bitmap over its destination.
constexpr unsigned divide255Rounded(unsigned v) {
    return (v + 127) / 255;
}

// Division by 256 rounded up: drawing a palette image whose entries carry
// alpha, where a sum of a * c + (255 - a) * d keeps an opaque entry exact.
constexpr unsigned divide256Ceiling(unsigned v) {
    return (v + 255) >> 8;
}

} // namespace alpha
