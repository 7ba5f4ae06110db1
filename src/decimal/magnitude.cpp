/*
 * Calculates with non-negative integers held as decimal digit strings, most significant digit
 * first, and expands doubles into exact digits. Sums, differences and products with a factor of up
 * to nine digits work on the characters; longer products and scaled mantissas go through base 10^9
 * limbs and back. Operands must have no leading zeros, and the results keep to that rule.
 */
#include "decimal/magnitude.hpp"

#include <algorithm>
#include <vector>

#include <cmath>

namespace tessaline::decimal::detail {

namespace {

// Little-endian limbs of base 10^9, for products and exact doubles.
using Limbs = std::vector<std::uint32_t>;
// With this base, a product of two limbs plus an accumulator limb and a carry is at most 10^18 -
// 1, which fits 64 bits.
constexpr std::uint32_t kLimbBase = 1000000000;
// Cuts nine digits at a time from the end, so "12345678901" gives 345678901 and then 12.
Limbs to_limbs(const std::string& m) {
  Limbs l;
  l.reserve(m.size() / 9 + 1);
  for (std::size_t end = m.size(); end > 0;) {
    const std::size_t begin = end >= 9 ? end - 9 : 0;
    std::uint32_t v = 0;
    for (std::size_t k = begin; k < end; ++k) v = v * 10 + static_cast<std::uint32_t>(m[k] - '0');
    l.push_back(v);
    end = begin;
  }
  return l;
}

std::string from_limbs(const Limbs& l) {
  std::size_t top = l.size();
  while (top > 1 && l[top - 1] == 0) --top;
  if (top == 0) return "0";
  std::string m = std::to_string(l[top - 1]);
  for (std::size_t k = top - 1; k-- > 0;) {
    const std::string part = std::to_string(l[k]);
    // Limbs below the top need their leading zeros back: 5 and then 1 mean 1000000005, not 15.
    m.append(9 - part.size(), '0');
    m += part;
  }
  return m;
}

// limb * factor + carry must fit 64 bits; the largest factor passed here is 5^13, about 1.2 *
// 10^9.
void multiply_limbs(Limbs& l, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : l) {
    const std::uint64_t v = limb * factor + carry;
    limb = static_cast<std::uint32_t>(v % kLimbBase);
    carry = v / kLimbBase;
  }
  // A factor above the base can leave a carry of more than one limb, hence a loop.
  while (carry) {
    l.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

}  // namespace

void strip_leading_zeros(std::string& m) {
  const std::size_t nz = m.find_first_not_of('0');
  if (nz == std::string::npos) {
    m.assign(1, '0');
  } else if (nz > 0) {
    m.erase(0, nz);
  }
}

// The longer string counts as the larger number, which holds only without leading zeros.
int compare_mag(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string add_mag(const std::string& a, const std::string& b) {
  const std::string& lo = a.size() < b.size() ? a : b;
  const std::string& hi = a.size() < b.size() ? b : a;
  // One spare place takes a last carry: 95 + 7 fills "102", while 12 + 7 fills "019" and drops the
  // 0.
  std::string r(hi.size() + 1, '0');
  int carry = 0;
  std::size_t i = hi.size(), j = lo.size(), k = r.size();
  while (i > 0) {
    int d = hi[--i] - '0' + carry + (j > 0 ? lo[--j] - '0' : 0);
    carry = d >= 10;
    r[--k] = static_cast<char>('0' + d - 10 * carry);
  }
  r[0] = static_cast<char>('0' + carry);
  if (!carry) r.erase(0, 1);
  return r;
}

// The loop ends once b and the borrow are used up; 1000 - 1 leaves "0999", so the zeros are
// stripped afterwards. A borrow left at the front would have nowhere to go, hence the need for a
// >= b.
std::string sub_mag(const std::string& a, const std::string& b) {
  std::string r(a);
  int borrow = 0;
  std::size_t i = r.size(), j = b.size();
  while (i > 0 && (j > 0 || borrow)) {
    int d = r[--i] - '0' - borrow - (j > 0 ? b[--j] - '0' : 0);
    borrow = d < 0;
    r[i] = static_cast<char>('0' + d + 10 * borrow);
  }
  strip_leading_zeros(r);
  return r;
}

std::string mul_mag(const std::string& a, const std::string& b) {
  // Without this exit, 123 * 0 would come out as "000".
  if (is_zero_mag(a) || is_zero_mag(b)) return "0";
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  if (shorter.size() <= 9) {
    // The usual product, a tick count times a step: one pass over the digits.
    const auto f = static_cast<std::uint64_t>(std::stoul(shorter));
    // The carry stays below f, so after the last digit it adds at most nine more places.
    std::string r(longer.size() + 10, '0');
    std::uint64_t carry = 0;
    std::size_t k = r.size();
    for (std::size_t i = longer.size(); i-- > 0;) {
      const std::uint64_t v = static_cast<std::uint64_t>(longer[i] - '0') * f + carry;
      r[--k] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry) {
      r[--k] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    r.erase(0, k);
    return r;
  }
  const Limbs x = to_limbs(a), y = to_limbs(b);
  std::vector<std::uint64_t> acc(x.size() + y.size() + 1, 0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < y.size(); ++j) {
      const std::uint64_t v = acc[i + j] + static_cast<std::uint64_t>(x[i]) * y[j] + carry;
      acc[i + j] = v % kLimbBase;
      carry = v / kLimbBase;
    }
    for (std::size_t k = i + y.size(); carry; ++k) {
      const std::uint64_t v = acc[k] + carry;
      acc[k] = v % kLimbBase;
      carry = v / kLimbBase;
    }
  }
  Limbs r(acc.begin(), acc.end());
  return from_limbs(r);
}

// The negative case rests on 2^-k = 5^k * 10^-k: 0.75 is 3 * 2^-2 and becomes 3 * 25 = 75, to be
// read at exponent -2.
std::string scaled_mantissa(std::uint64_t mant, int e2) {
  Limbs l{static_cast<std::uint32_t>(mant % kLimbBase)};
  if (mant >= kLimbBase) {
    l.push_back(static_cast<std::uint32_t>(mant / kLimbBase % kLimbBase));
    if (mant / kLimbBase >= kLimbBase)
      l.push_back(static_cast<std::uint32_t>(mant / kLimbBase / kLimbBase));
  }
  if (e2 >= 0) {
    for (; e2 >= 30; e2 -= 30) multiply_limbs(l, std::uint64_t{1} << 30);
    multiply_limbs(l, std::uint64_t{1} << e2);
  } else {
    int k = -e2;
    for (; k >= 13; k -= 13) multiply_limbs(l, 1220703125);  // 5^13
    std::uint64_t f = 1;
    while (k-- > 0) f *= 5;
    multiply_limbs(l, f);
  }
  return from_limbs(l);
}

void split_double(double d, std::uint64_t& mant, int& e2) {
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);
  // m lies in [0.5, 1), so 53 binary places turn it into an integer without loss. For 0.75 that is
  // 3 * 2^51 with e2 = -53, and the loop below shifts it to 3 with e2 = -2. A zero would keep that
  // loop running for ever.
  mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
  e2 = e - 53;
  while ((mant & 1) == 0) {
    mant >>= 1;
    ++e2;
  }
}

}  // namespace tessaline::decimal::detail
