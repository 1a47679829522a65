// Fixed arrays of the network's cells: sse_vector::aligned_array (N elements,
// aligned to A bytes), type_array::T_A (a fixed array that is exactly one
// aligned_array with no extra alignment), type_array::NT_W<float> (the float
// element of the energy term lists) and ai::weights_A (one 16-byte aligned
// float vector).
//
// Float elements are left unset by construction: the owner of a vector sets
// them. Elements of class type are built by their own constructors (a
// cell_value starts empty). Indexing is unchecked; callers keep i < N.
#pragma once

#include <cstddef>
#include <type_traits>

namespace sse_vector {

// A = 16 for the float vectors that the kernels load four lanes at a time;
// A = 0 for no alignment beyond the element's own.
template <std::size_t N, class T, std::size_t A>
struct aligned_array {
    alignas(A == 0 ? alignof(T) : A) T elements[N];

    T& operator[](std::size_t i) noexcept { return elements[i]; }
    const T& operator[](std::size_t i) const noexcept { return elements[i]; }
    T* data() noexcept { return elements; }
    const T* data() const noexcept { return elements; }
    static constexpr std::size_t size() noexcept { return N; }
};

}  // namespace sse_vector

namespace type_array {

// The two trailing arguments are 0 in every instance.
template <std::size_t N, class T, int X = 0, int Y = 0>
class T_A {
public:
    T& operator[](std::size_t i) noexcept { return array[i]; }
    const T& operator[](std::size_t i) const noexcept { return array[i]; }
    static constexpr std::size_t size() noexcept { return N; }

    sse_vector::aligned_array<N, T, 0> array;
};

template <class T>
struct NT_W;

template <>
struct NT_W<float> {
    float value = 0.0f;
};

inline NT_W<float>& nt_w_assign(NT_W<float>& dst, const NT_W<float>& src) noexcept {
    dst.value = src.value;
    return dst;
}
inline float nt_w_multiply(const NT_W<float>& a, const NT_W<float>& b) noexcept { return a.value * b.value; }
inline NT_W<float>* element_address(NT_W<float>& e) noexcept { return &e; }

static_assert(sizeof(NT_W<float>) == 4);

}  // namespace type_array

namespace ai {

// No constructor sets the weights.
template <std::size_t N>
struct weights_A {
    float& operator[](std::size_t i) noexcept { return array[i]; }
    const float& operator[](std::size_t i) const noexcept { return array[i]; }

    sse_vector::aligned_array<N, float, 16> array;
};

static_assert(sizeof(weights_A<4>) == 16 && alignof(weights_A<8>) == 16 && sizeof(weights_A<32>) == 128);
static_assert(std::is_trivially_default_constructible_v<weights_A<8>>);

}  // namespace ai
