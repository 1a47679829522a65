// A test body run at every length of a range, the length a compile-time
// constant as the vector templates need: for_lengths(f,
// std::make_index_sequence<N>{}) calls f with std::integral_constant
// lengths 1 .. N.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace container_tests {

template <class F, std::size_t... I>
void for_lengths(F f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I + 1>{}), ...);
}

}  // namespace container_tests
