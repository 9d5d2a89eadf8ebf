#include "check/capture_check.h"

#include <filesystem>
#include <system_error>

#include "capture/frame_decoder.h"
#include "capture/sampling_grid.h"

// Judges the capture at rest and searches the whole-pixel offsets.
static void verify_alignment(const std::uint8_t* pixels, CaptureCheck& check);

void check_capture(const std::string& name, std::uint8_t expected_frame,
                   std::uint8_t* pixels, CaptureCheck& check,
                   const GridRectangle* given, Frame* frame) {
  check.name = name;
  check.expected_frame = expected_frame;
  check.judgement = FrameJudgement{};
  check.alignment = GridSearch{};
  check.best_verified = false;
  check.grid = FrameGrid{};
  if (!read_capture(name, pixels, check.read)) {
    // A pipe or a FIFO is read once, by scantape's reading: it cannot be
    // read again as a picture.
    std::error_code error;
    if (!check.read.opened || !std::filesystem::is_regular_file(name, error))
      return;
    // Not scantape's capture, but perhaps a picture that holds one.
    Frame own;
    Frame& picture = frame != nullptr ? *frame : own;
    check.grid.looked = true;
    check.grid.read = read_image_file(name, picture, check.grid.image);
    if (check.grid.read)
      find_frame_grid(picture.view(), expected_frame, given, true, true,
                      check.grid);
    return;
  }
  if (given != nullptr) {
    // The grid given is the only one judged: no offset is searched, so no
    // window nor move is told from any other geometry.
    CellPixels cells;
    if (capture_cell_pixels(pixels, 0, 0, cells))
      judge_frame(cells, check.judgement);
    find_frame_grid(capture_view(pixels), expected_frame, given,
                    decoded_frame(check) == 0, false, check.grid);
    return;
  }
  verify_alignment(pixels, check);
  const bool decodes = decoded_frame(check) != 0;
  // A capture scantape reads at rest keeps scantape's verdict and its grid
  // at rest. Any other is searched: its grid is the geometry with the most
  // room, a whole-pixel move or a scaled grid.
  if (!decodes)
    find_frame_grid(capture_view(pixels), expected_frame, nullptr, true, true,
                    check.grid);
}

static void verify_alignment(const std::uint8_t* pixels, CaptureCheck& check) {
  const std::uint8_t expected_frame = check.expected_frame;
  CellPixels cells;
  if (capture_cell_pixels(pixels, 0, 0, cells))
    judge_frame(cells, check.judgement);
  check.alignment =
      search_grid(capture_view(pixels), canonical_scale(expected_frame));
  check.best_verified = false;
  // At rest no line is printed: nothing to verify.
  if (check.alignment.decoding == 0 ||
      (check.alignment.best_dx == 0 && check.alignment.best_dy == 0))
    return;
  // A line is printed only where the moved grid has room.
  measure_best_room(capture_view(pixels), expected_frame, check.alignment);
  // The picture moved as the printed line moves it is the grid moved the
  // other way: judge that grid from scratch, not from the search's bits.
  FrameJudgement moved;
  if (!capture_cell_pixels(pixels, check.alignment.best_dx,
                           check.alignment.best_dy, cells))
    return;
  judge_frame(cells, moved);
  check.best_verified = moved.decodes(expected_frame);
}

std::uint8_t decoded_frame(const CaptureCheck& check) {
  if (!check.read.accepted()) return 0;
  if (check.expected_frame == 0) return check.judgement.stored_frame();
  return check.judgement.decodes_as(check.expected_frame) ? check.expected_frame
                                                          : 0;
}

bool capture_fragile(const CaptureCheck& check) {
  const FrameJudgement& j = check.judgement;
  return decoded_frame(check) != 0 && j.least_margin_cell >= 0 &&
         fragile_cell(j.cells[static_cast<std::size_t>(j.least_margin_cell)]);
}
