// Saturating arithmetic for "never below 0" and "never past the maximum" rules.
#pragma once

#include <concepts>
#include <limits>

namespace quillet::util {

// Signed addition overflows only when both operands have the same sign, so the sign of b alone
// picks the limit: for int8_t, 100 + 100 gives 127 and -100 + -100 gives -128.
template <std::integral T> constexpr T sat_add(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) {
        return (std::is_signed_v<T> && b < 0) ? std::numeric_limits<T>::min()
                                              : std::numeric_limits<T>::max();
    }
    return result;
}

template <std::integral T> constexpr T sat_sub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) {
        // Unsigned overflow here is always downward and lands on min(), which is 0: 3u - 5u gives
        // 0.
        return (std::is_signed_v<T> && b < 0) ? std::numeric_limits<T>::max()
                                              : std::numeric_limits<T>::min();
    }
    return result;
}

template <std::integral T> constexpr T sat_mul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) {
        // A zero operand cannot overflow, so unequal signs mean a negative product.
        return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    return result;
}

} // namespace quillet::util
