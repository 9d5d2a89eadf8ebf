#include "capture/pixel_colour.h"

namespace {

// One loop for every build; the compiler vectorizes it where the target
// can shuffle bytes, which pixels of three bytes need.
inline void cell_value_loop(const std::uint8_t* pixels, std::size_t count,
                            std::int8_t* values) {
  for (std::size_t i = 0; i < count; ++i)
    values[i] = static_cast<std::int8_t>(cell_value(pixels + 3 * i));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SCANTAPE_SSSE3_CELL_VALUES 1
// The same loop for x86 processors with SSSE3 (nearly all in use), several
// times faster; chosen at run time.
__attribute__((target("ssse3"))) void cell_values_ssse3(
    const std::uint8_t* pixels, std::size_t count, std::int8_t* values) {
  cell_value_loop(pixels, count, values);
}
#endif

}  // namespace

void cell_values(const std::uint8_t* pixels, std::size_t count,
                 std::int8_t* values) {
#ifdef SCANTAPE_SSSE3_CELL_VALUES
  if (__builtin_cpu_supports("ssse3")) {
    cell_values_ssse3(pixels, count, values);
    return;
  }
#endif
  cell_value_loop(pixels, count, values);
}
