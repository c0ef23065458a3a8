// Proportional scaling of positions and sizes from one screen size to another.
#pragma once
#include <cstdint>

// v * num / den, truncated. The product is formed in 64 bits, so large values do not wrap;
// a quotient beyond 32 bits saturates at UINT32_MAX. A den of 0 leaves v unchanged (there is
// no size to scale from).
inline uint32_t ScaleUnsigned(uint32_t v, uint32_t num, uint32_t den) {
    if (den == 0) return v;
    uint64_t q = (uint64_t)v * num / den;
    return q > UINT32_MAX ? UINT32_MAX : (uint32_t)q;
}

// v * num / den in signed arithmetic, truncated towards zero; 64-bit product, a quotient outside
// 32 bits saturates. A den of 0 leaves v unchanged.
inline int32_t ScaleSigned(int32_t v, int32_t num, int32_t den) {
    if (den == 0) return v;
    int64_t q = (int64_t)v * num / den;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return (int32_t)q;
}
