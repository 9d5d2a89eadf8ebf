#include "capture/edge_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The rows (for the column profile) and columns (for the row profile) that
// edge strength is summed over: a spread of about 300 rows and 400 columns.
std::int32_t profile_row_step(std::int32_t height) {
  return std::max(1, height / 300);
}
std::int32_t profile_column_step(std::int32_t width) {
  return std::max(1, width / 400);
}

// Rows of green differences summed into 16-bit counts before they are
// added to the column profile: 257 differences of 255 fit 16 bits.
constexpr int kRowsPerFlush = 256;

// Adds |a[i] - b[i]| for the |n| bytes of each into |sums|.
void add_byte_differences(const std::uint8_t* a, const std::uint8_t* b,
                          std::size_t n, std::uint16_t* sums) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i d =
        _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    auto* low = reinterpret_cast<__m128i*>(sums + i);
    auto* high = reinterpret_cast<__m128i*>(sums + i + 8);
    _mm_storeu_si128(
        low, _mm_add_epi16(_mm_loadu_si128(low), _mm_unpacklo_epi8(d, zero)));
    _mm_storeu_si128(
        high, _mm_add_epi16(_mm_loadu_si128(high), _mm_unpackhi_epi8(d, zero)));
  }
#endif
  for (; i < n; ++i)
    sums[i] = static_cast<std::uint16_t>(sums[i] + std::abs(a[i] - b[i]));
}

// The sum of |a[i] - b[i]| over the |n| bytes where |mask| is 0xFF (and 0
// elsewhere).
std::int64_t masked_difference(const std::uint8_t* a, const std::uint8_t* b,
                               const std::uint8_t* mask, std::size_t n) {
  std::int64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i m =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    const __m128i va = _mm_and_si128(
        m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    const __m128i vb = _mm_and_si128(
        m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    total = _mm_add_epi64(total, _mm_sad_epu8(va, vb));
  }
  sum = _mm_cvtsi128_si64(total) +
        _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
#endif
  for (; i < n; ++i)
    if (mask[i] != 0) sum += std::abs(a[i] - b[i]);
  return sum;
}

}  // namespace

void edge_profiles(const FrameView& frame, std::vector<double>& columns,
                   std::vector<double>& rows) {
  const std::int32_t w = frame.width, h = frame.height;
  const std::int32_t row_step = profile_row_step(h);
  const std::int32_t column_step = profile_column_step(w);
  const auto row_bytes = static_cast<std::size_t>(w) * 3;
  columns.assign(static_cast<std::size_t>(w), 0);
  rows.assign(static_cast<std::size_t>(h), 0);
  // Columns: each byte's difference from the byte a pixel before, summed
  // over the spread of rows; the green bytes' sums are the profile.
  std::vector<std::int64_t> cx(static_cast<std::size_t>(w), 0);
  std::vector<std::uint16_t> sums(row_bytes, 0);
  const auto flush = [&] {
    for (std::size_t x = 1; x < cx.size(); ++x) cx[x] += sums[3 * x + 1];
    std::fill(sums.begin(), sums.end(), std::uint16_t{0});
  };
  int summed = 0;
  for (std::int32_t y = 0; y < h && w > 1; y += row_step) {
    const std::uint8_t* p = frame.pixel(0, y);
    add_byte_differences(p + 3, p, row_bytes - 3, sums.data() + 3);
    if (++summed == kRowsPerFlush) {
      flush();
      summed = 0;
    }
  }
  if (summed > 0) flush();
  // Rows: the green bytes of the spread of columns, against the row above.
  std::vector<std::uint8_t> mask(row_bytes, 0);
  for (std::int32_t x = 0; x < w; x += column_step)
    mask[3 * static_cast<std::size_t>(x) + 1] = 0xFF;
  for (std::int32_t y = 1; y < h; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<double>(masked_difference(
        frame.pixel(0, y), frame.pixel(0, y - 1), mask.data(), row_bytes));
  for (std::size_t x = 0; x < cx.size(); ++x)
    columns[x] = static_cast<double>(cx[x]);
}

void edge_profiles_per_pixel(const FrameView& frame,
                             std::vector<double>& columns,
                             std::vector<double>& rows) {
  const std::int32_t w = frame.width, h = frame.height;
  const std::int32_t row_step = profile_row_step(h);
  const std::int32_t column_step = profile_column_step(w);
  std::vector<std::int64_t> cx(static_cast<std::size_t>(w), 0);
  std::vector<std::int64_t> cy(static_cast<std::size_t>(h), 0);
  for (std::int32_t y = 0; y < h; y += row_step) {
    const std::uint8_t* p = frame.pixel(0, y) + 1;
    for (std::int32_t x = 1; x < w; ++x)
      cx[static_cast<std::size_t>(x)] += std::abs(p[3 * x] - p[3 * x - 3]);
  }
  for (std::int32_t y = 1; y < h; ++y) {
    const std::uint8_t* p = frame.pixel(0, y) + 1;
    const std::uint8_t* q = frame.pixel(0, y - 1) + 1;
    std::int64_t sum = 0;
    for (std::int32_t x = 0; x < w; x += column_step)
      sum += std::abs(p[3 * x] - q[3 * x]);
    cy[static_cast<std::size_t>(y)] = sum;
  }
  columns.assign(cx.begin(), cx.end());
  rows.assign(cy.begin(), cy.end());
}
