#ifndef SCANTAPE_CAPTURE_OFFSET_WINDOW_H_
#define SCANTAPE_CAPTURE_OFFSET_WINDOW_H_

// The whole-pixel offsets of the grid under which a frame decodes, within
// some reach of the grid at rest: the rectangle holding them, its centre,
// and the offset furthest from failing. The alignment search's bitmap
// engine and the fixed-scale grid search offset by offset both fill it, by
// the same steps.

// The offsets, within a reach, under which a frame decodes.
struct OffsetWindow {
  // How many offsets decode; 0 when none does, and the rest is then unset.
  int decoding = 0;
  // The smallest rectangle holding every offset that decodes.
  int left = 0, right = 0, top = 0, bottom = 0;
  // Its centre, rounded down. It need not decode: a bad pixel may sit
  // under the grid there.
  int centre_dx = 0, centre_dy = 0;
  // The offset furthest from any offset that fails, by the largest square
  // of decoding offsets centred on it (offsets beyond the reach count as
  // failing); ties go to the rest position, then to the one nearest the
  // centre, then to the least move. It decodes, whenever any offset does.
  int best_dx = 0, best_dy = 0;
  // How far the grid may move from the best offset, in every direction
  // at once, and still decode: 0 when its neighbours fail.
  int room = 0;
  // The same for the grid at rest; -1 when it does not decode.
  int rest_room = -1;
  // The grid at rest decodes.
  bool at_rest = false;

  // Every offset of the rectangle decodes, not only some.
  bool whole() const {
    return decoding == (right - left + 1) * (bottom - top + 1);
  }
  // The fewest pixels the grid at rest is from leaving the rectangle; below
  // 0 when it lies outside.
  int rest_inset() const;
};

// Counts offset (|dx|, |dy|) as decoding: the rectangle grows to hold it.
void add_decoding_offset(OffsetWindow& window, int dx, int dy);

// (|low| + |high|) / 2 rounded down, also for negative sums.
int rounded_down_centre(int low, int high);

// Sets the window's centre from its rectangle, once every offset is in.
void centre_window(OffsetWindow& window);

// Picks best_dx, best_dy, room and rest_room of a window that has some
// decoding offset, offsets tried row by row (dy, then dx, from -|reach| to
// |reach|): |room_at|(dx, dy) is how far the grid may move from there every
// way at once and still decode, -1 when the offset does not decode.
template <typename RoomAt>
void choose_best_offset(OffsetWindow& window, int reach,
                        const RoomAt& room_at) {
  window.rest_room = room_at(0, 0);
  window.room = -1;
  long best_centre = 0, best_move = 0;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int room = room_at(dx, dy);
      if (room < 0 || room < window.room) continue;
      // Among offsets with as much room: the grid at rest, which needs no
      // move; else the window's centre (rounded down), where the line has
      // always aimed, or the offset nearest it; then the least move; then
      // the first found.
      const long move = long{dx} * dx + long{dy} * dy;
      const long cx = dx - window.centre_dx, cy = dy - window.centre_dy;
      const long centre = move == 0 ? -1 : cx * cx + cy * cy;
      if (room == window.room && (centre > best_centre ||
                                  (centre == best_centre && move >= best_move)))
        continue;
      window.room = room;
      window.best_dx = dx;
      window.best_dy = dy;
      best_centre = centre;
      best_move = move;
    }
}

#endif  // SCANTAPE_CAPTURE_OFFSET_WINDOW_H_
