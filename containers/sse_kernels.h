// Kernels over float vectors of a length fixed at compile time (1 to 32):
// add, subtract, scale by a scalar, multiply lane by lane by a four-lane
// multiplier, over the whole vector or over a range [B, E) of it.
//
// A vector is walked in 16-byte chunks of four elements (one packed SSE
// operation each), then its remaining elements one by one (one scalar SSE
// operation each). A packed lane gives the same bits as the scalar
// operation, so every kernel gives the bits of the plain element loop; no
// operation is fused or reordered. Ranges take the base addresses of the
// whole vectors: element i is always at index i.
//
// Callers guarantee: every vector of 4 or more elements, and every
// multiplier m, starts on a 16-byte boundary (vectors of 1 to 3 elements
// need only float alignment); out may be the same array as an operand (each
// element is read before it is written, a scalar before anything is
// written), but it must not overlap m. Pure functions; nothing is checked.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <utility>

namespace sse_vector {
namespace kernel_detail {

// f(i) for i = B, B + Step, ... below E, as straight-line code.
template <std::size_t B, std::size_t E, std::size_t Step, class F>
inline void for_each_step(F&& f) {
    if constexpr (B < E) {
        constexpr std::size_t count = (E - B + Step - 1) / Step;
        [&]<std::size_t... I>(std::index_sequence<I...>) { (f(B + I * Step), ...); }(std::make_index_sequence<count>{});
    }
}

template <std::size_t B, std::size_t E>
inline constexpr bool chunk_range = B % 4 == 0 && E % 4 == 0 && B <= E && E <= 32;
template <std::size_t B, std::size_t E>
inline constexpr bool first_chunk_range = B <= E && E <= 3;

}  // namespace kernel_detail

// Lane j of the result is a lane j - b lane j.
inline __m128 sse_vector_sub4(__m128 a, __m128 b) noexcept { return _mm_sub_ps(a, b); }

// out[i] = a[i] + b[i] for B <= i < E: whole chunks (B, E multiples of 4), or
// elements inside the first chunk (E <= 3).
template <std::size_t B, std::size_t E>
inline void sse_vector_add_range(const float* a, const float* b, float* out) noexcept {
    using namespace kernel_detail;
    static_assert(chunk_range<B, E> || first_chunk_range<B, E>);
    if constexpr (chunk_range<B, E>) {
        for_each_step<B, E, 4>(
            [&](std::size_t i) { _mm_store_ps(out + i, _mm_add_ps(_mm_load_ps(a + i), _mm_load_ps(b + i))); });
    } else {
        for_each_step<B, E, 1>([&](std::size_t i) { out[i] = a[i] + b[i]; });
    }
}

// out[i] = a[i] - b[i] for B <= i < E; ranges as for sse_vector_add_range.
template <std::size_t B, std::size_t E>
inline void sse_vector_sub_range(const float* a, const float* b, float* out) noexcept {
    using namespace kernel_detail;
    static_assert(chunk_range<B, E> || first_chunk_range<B, E>);
    if constexpr (chunk_range<B, E>) {
        for_each_step<B, E, 4>(
            [&](std::size_t i) { _mm_store_ps(out + i, sse_vector_sub4(_mm_load_ps(a + i), _mm_load_ps(b + i))); });
    } else {
        for_each_step<B, E, 1>([&](std::size_t i) { out[i] = a[i] - b[i]; });
    }
}

// out[i] = a[i] * m[i mod 4] over whole chunks; a range inside the first
// chunk multiplies every element by m[0].
template <std::size_t B, std::size_t E>
inline void sse_vector_mul_lanes_range(const float* a, const float* m, float* out) noexcept {
    using namespace kernel_detail;
    static_assert(chunk_range<B, E> || first_chunk_range<B, E>);
    if constexpr (chunk_range<B, E>) {
        for_each_step<B, E, 4>(
            [&](std::size_t i) { _mm_store_ps(out + i, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(m))); });
    } else if constexpr (B < E) {
        const float m0 = _mm_cvtss_f32(_mm_load_ps(m));
        for_each_step<B, E, 1>([&](std::size_t i) { out[i] = a[i] * m0; });
    }
}

// out[i] = a[i] + b[i] for i < N.
template <std::size_t N>
inline void sse_vector_add(const float* a, const float* b, float* out) noexcept {
    static_assert(N >= 1 && N <= 32);
    constexpr std::size_t chunked = N / 4 * 4;
    sse_vector_add_range<0, chunked>(a, b, out);
    kernel_detail::for_each_step<chunked, N, 1>([&](std::size_t i) { out[i] = a[i] + b[i]; });
}

// out[i] = a[i] - b[i] for i < N.
template <std::size_t N>
inline void sse_vector_sub(const float* a, const float* b, float* out) noexcept {
    static_assert(N >= 1 && N <= 32);
    constexpr std::size_t chunked = N / 4 * 4;
    sse_vector_sub_range<0, chunked>(a, b, out);
    kernel_detail::for_each_step<chunked, N, 1>([&](std::size_t i) { out[i] = a[i] - b[i]; });
}

// out[i] = v[i] * *s for i < N; *s is read once, before anything is written.
template <std::size_t N>
inline void sse_vector_scale(const float* v, const float* s, float* out) noexcept {
    static_assert(N >= 1 && N <= 32);
    constexpr std::size_t chunked = N / 4 * 4;
    const float scalar = *s;
    const __m128 broadcast = _mm_set1_ps(scalar);
    kernel_detail::for_each_step<0, chunked, 4>(
        [&](std::size_t i) { _mm_store_ps(out + i, _mm_mul_ps(_mm_load_ps(v + i), broadcast)); });
    kernel_detail::for_each_step<chunked, N, 1>([&](std::size_t i) { out[i] = v[i] * scalar; });
}

// out[i] = a[i] * m[i mod 4] for N = 4, 8, ..., 32; out[i] = a[i] * m[0] for
// N = 1, 2, 3.
template <std::size_t N>
inline void sse_vector_mul_lanes(const float* a, const float* m, float* out) noexcept {
    static_assert((N >= 1 && N <= 3) || (N % 4 == 0 && N >= 4 && N <= 32));
    sse_vector_mul_lanes_range<0, N>(a, m, out);
}

// The lane-by-lane product of two four-float vectors.
inline void sse_vector_mul4(const float* a, const float* m, float* out) noexcept {
    sse_vector_mul_lanes<4>(a, m, out);
}

// *out = *a + *b, one float.
inline void scalar_add(const float* a, const float* b, float* out) noexcept { sse_vector_add_range<0, 1>(a, b, out); }

}  // namespace sse_vector
