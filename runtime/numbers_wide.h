#pragma once

// The exact arithmetic of the number text and the parse: an unsigned integer
// of 32-bit limbs, and a division of 64 bits by 32 built from 32-bit
// divisions. A 16-bit target has no wider division that links, and no
// 128-bit type.

#include <bit>
#include <cstdint>

// (high * 2^32 + low) / divisor with its remainder, for high below divisor:
// two 16-bit quotient digits, each estimated from the top of the normalised
// dividend and corrected at most twice.
constexpr uint32_t divide_wide(uint32_t high, uint32_t low, uint32_t divisor, uint32_t& remainder) {
  constexpr uint32_t kBase = 0x10000;
  int shift = std::countl_zero(divisor);
  uint32_t v = divisor << shift;
  uint32_t v1 = v >> 16;
  uint32_t v0 = v & 0xFFFF;
  uint32_t u32 = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
  uint32_t u10 = low << shift;
  uint32_t u1 = u10 >> 16;
  uint32_t u0 = u10 & 0xFFFF;

  uint32_t q1 = u32 / v1;
  uint32_t rest = u32 - q1 * v1;
  while (q1 >= kBase || q1 * v0 > ((rest << 16) | u1)) {
    --q1;
    rest += v1;
    if (rest >= kBase) break;
  }
  uint32_t u21 = (u32 << 16) + u1 - q1 * v;  // modulo 2^32: the true value fits
  uint32_t q0 = u21 / v1;
  rest = u21 - q0 * v1;
  while (q0 >= kBase || q0 * v0 > ((rest << 16) | u0)) {
    --q0;
    rest += v1;
    if (rest >= kBase) break;
  }
  remainder = ((u21 << 16) + u0 - q0 * v) >> shift;
  return (q1 << 16) | q0;
}

// value / divisor for a quotient below 2^32 (value below divisor * 2^32).
constexpr uint32_t divide_wide(uint64_t value, uint32_t divisor, uint32_t& remainder) {
  return divide_wide(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value), divisor, remainder);
}

template <int kLimbs>
struct WideNumber {
  uint32_t limbs[kLimbs] = {};  // least significant first

  static constexpr WideNumber of(uint64_t value) {
    WideNumber number;
    number.limbs[0] = static_cast<uint32_t>(value);
    if constexpr (kLimbs > 1) number.limbs[1] = static_cast<uint32_t>(value >> 32);
    return number;
  }

  // Limbs up to the highest that is not zero.
  constexpr int used_limbs() const {
    int used = kLimbs;
    while (used > 0 && limbs[used - 1] == 0) --used;
    return used;
  }

  // Times factor; returns what is carried out of the top limb.
  constexpr uint32_t multiply(uint32_t factor) {
    uint32_t carry = 0;
    // Long numbers are mostly empty; short ones are not worth the search.
    int used = kLimbs > 4 ? used_limbs() : kLimbs;
    for (int i = 0; i < used; ++i) {
      uint64_t product = uint64_t{limbs[i]} * factor + carry;
      limbs[i] = static_cast<uint32_t>(product);
      carry = static_cast<uint32_t>(product >> 32);
    }
    if (used == kLimbs) return carry;
    limbs[used] = carry;
    return 0;
  }

  // Divided by divisor; returns the remainder.
  constexpr uint32_t divide(uint32_t divisor) {
    uint32_t remainder = 0;
    for (int i = used_limbs() - 1; i >= 0; --i) limbs[i] = divide_wide(remainder, limbs[i], divisor, remainder);
    return remainder;
  }

  // The exact product, as wide as both together.
  template <int kOther>
  constexpr WideNumber<kLimbs + kOther> times(const WideNumber<kOther>& other) const {
    WideNumber<kLimbs + kOther> product;
    for (int i = 0; i < kLimbs; ++i) {
      uint32_t carry = 0;
      for (int j = 0; j < kOther; ++j) {
        uint64_t sum = uint64_t{limbs[i]} * other.limbs[j] + product.limbs[i + j] + carry;
        product.limbs[i + j] = static_cast<uint32_t>(sum);
        carry = static_cast<uint32_t>(sum >> 32);
      }
      product.limbs[i + kOther] = carry;
    }
    return product;
  }

  // Plus other; returns the carry out of the top limb.
  constexpr uint32_t add(const WideNumber& other) {
    uint32_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      uint64_t sum = uint64_t{limbs[i]} + other.limbs[i] + carry;
      limbs[i] = static_cast<uint32_t>(sum);
      carry = static_cast<uint32_t>(sum >> 32);
    }
    return carry;
  }

  // Adds 1; returns whether it carried out of the top limb.
  constexpr bool increment() {
    for (uint32_t& limb : limbs) {
      if (++limb != 0) return false;
    }
    return true;
  }

  constexpr int bit_length() const {
    int used = used_limbs();
    return used == 0 ? 0 : 32 * (used - 1) + static_cast<int>(std::bit_width(limbs[used - 1]));
  }
  constexpr bool is_zero() const { return used_limbs() == 0; }

  // Any bit set below bit index `index`.
  constexpr bool any_bit_below(int index) const {
    if (index <= 0) return false;
    if (index >= 32 * kLimbs) return !is_zero();
    for (int i = 0; i < index / 32; ++i) {
      if (limbs[i] != 0) return true;
    }
    return index % 32 != 0 && (limbs[index / 32] & ((1u << (index % 32)) - 1)) != 0;
  }

  // The 32 bits from bit index `low` up; bits outside the number are zero, so
  // `low` may be negative.
  constexpr uint32_t bits_at(int low) const {
    int word = low >> 5;  // rounds down, also below zero
    int offset = low & 31;
    uint32_t bits = limb(word) >> offset;
    if (offset != 0) bits |= limb(word + 1) << (32 - offset);
    return bits;
  }
  // The 64 bits from bit index `low` up.
  constexpr uint64_t bits64_at(int low) const { return (uint64_t{bits_at(low + 32)} << 32) | bits_at(low); }

  // The bits from bit index `low` up, as wide as kWindow limbs.
  template <int kWindow>
  constexpr WideNumber<kWindow> window(int low) const {
    WideNumber<kWindow> part;
    for (int i = 0; i < kWindow; ++i) part.limbs[i] = bits_at(low + 32 * i);
    return part;
  }

  constexpr void shift_left(int bits) { *this = window<kLimbs>(-bits); }
  constexpr void shift_right(int bits) { *this = window<kLimbs>(bits); }

  friend constexpr bool operator==(const WideNumber&, const WideNumber&) = default;
  friend constexpr bool operator<(const WideNumber& first, const WideNumber& second) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (first.limbs[i] != second.limbs[i]) return first.limbs[i] < second.limbs[i];
    }
    return false;
  }

 private:
  constexpr uint32_t limb(int index) const { return index >= 0 && index < kLimbs ? limbs[index] : 0; }
};
