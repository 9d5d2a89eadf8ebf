/*
 * Grows a rectangle around decoding offsets one by one; the centre is set separately, after the
 * last.
 */
#include "capture/offset_window.h"

#include <algorithm>

int OffsetWindow::rest_inset() const {
  return std::min({-left, right, -top, bottom});
}

void add_decoding_offset(OffsetWindow& window, int dx, int dy) {
  // The first offset replaces the initial zeros, which would otherwise stretch the rectangle to
  // (0, 0).
  if (window.decoding++ == 0) {
    window.left = window.right = dx;
    window.top = window.bottom = dy;
  }
  window.left = std::min(window.left, dx);
  window.right = std::max(window.right, dx);
  window.top = std::min(window.top, dy);
  window.bottom = std::max(window.bottom, dy);
  if (dx == 0 && dy == 0) window.at_rest = true;
}

int rounded_down_centre(int low, int high) {
  const int sum = low + high;
  // Integer division truncates towards zero, so a negative sum is rounded up in magnitude: -7
  // gives -(8 / 2) = -4.
  return sum >= 0 ? sum / 2 : -((1 - sum) / 2);
}

void centre_window(OffsetWindow& window) {
  window.centre_dx = rounded_down_centre(window.left, window.right);
  window.centre_dy = rounded_down_centre(window.top, window.bottom);
}
