#ifndef SCANTAPE_PICK_SHOT_SOURCE_H_
#define SCANTAPE_PICK_SHOT_SOURCE_H_

// Where the pile's shots come from. A shot is a name, as reports show it,
// and a way to its picture: a capture that scantape reads as it is is
// judged from its 25 grid rows as scantape would, a BMP of any other size
// or layout read here from the rows its grid maps to, any other picture
// decoded whole by the image reader. Every way ends in the same cells,
// judged, tallied and written by the same code.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/camera_map.h"
#include "capture/camera_search.h"
#include "capture/capture_file.h"
#include "capture/cell_classes.h"
#include "capture/grid_geometry.h"
#include "companion/picture_budget.h"
#include "media/frame.h"
#include "pick/bmp_grid.h"
#include "pick/shot_judge.h"

// How a shot's picture is reached.
enum class ShotForm {
  // A capture that scantape reads as it is: judged as scantape judges it
  // and written as it is.
  kCapture,
  // A BMP of a layout read here: only the grid's rows are read.
  kPlainBmp,
  // Another picture: PNG, JPEG, another BMP layout, decoded whole.
  kPicture,
  // Not a picture that can be judged; |reason| says why.
  kNotCapture,
  // Cannot be opened, or not a regular file; |reason| says why.
  kUnreadable,
  // A frame or field of a recording, judged as it streamed.
  kVideoFrame,
};

// What a first look at a shot found.
struct ShotLook {
  ShotForm form = ShotForm::kUnreadable;
  // The picture's size, for kPlainBmp and kPicture.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string reason;
  // A capture that scantape reads but that does not decode as it is.
  bool capture_not_decoding = false;
  // For kVideoFrame: the recording (its index in the pile's videos), the
  // frame's presentation time, and 1 for its top field, 2 for its bottom
  // one, 0 for the whole frame. |spare| marks the index kept for the
  // bottom field of an interlaced frame that decoded whole: no shot.
  std::uint32_t video = 0;
  std::int64_t time_ms = 0;
  std::uint8_t field = 0;
  bool spare = false;
  // For kPlainBmp and kPicture: the stretch of its size it was counted at,
  // by its index in SizeGeometry::stretches; -1 for the size's geometry.
  std::int32_t stretch = -1;
  // For a camera's shot whose own search read no screen: the map of
  // another shot of its size that decoded, from which its screen was
  // followed into it (follow_shot_at()), as it is again when its capture
  // is made.
  bool followed = false;
  CameraMap followed_from;
};

// The bytes of whole pictures that the judging threads may hold at once
// (their PictureBudget's limit), so that a pile of 3840 x 2160 shots
// judged on many threads stays in bounded memory: a thread waits for room
// before it decodes a picture. By default: one 3840 x 2160
// frame and some, so that a run on such BMP shots, which the grid search
// needs whole, stays within 64 MiB beside the libraries the program loads.
// A PNG or JPEG of that size, which the image reader holds twice while it
// decodes it, is let through alone.
constexpr std::uint64_t kPictureBudgetBytes = std::uint64_t{32} << 20;

// The memory a whole picture of |form| and size takes while it is read:
// the frame, and for the image reader its file and its own copy too.
std::uint64_t picture_cost(const ShotLook& look);

// A shot's buffers: those of the canonical path, the grid rows of any BMP
// and a frame for a whole picture.
struct SourceBuffers {
  ShotBuffers shot;
  BmpGridRows rows;
  Frame frame;
  // The search of the last camera's shot judged here: where it decoded,
  // its map, from which a shot of the same size may be followed.
  CameraSearch camera;
};

// Sizes a shot from its first look, as look_at_shot() would, when that
// look tells its size without reading it again: a whole plain BMP of
// another size than a capture's, or one cut short. False otherwise.
bool look_from_first(const FirstLook& first, ShotLook& look);

// Looks at shot |name|: a capture that scantape reads as it is is judged
// there and then (|verdict| and buffers.shot.judgement hold the result);
// any other picture is only sized. A picture other than a BMP is decoded
// to be sized, within |budget|.
ShotLook look_at_shot(const std::string& name, SourceBuffers& buffers,
                      PictureBudget& budget, ShotVerdict& verdict);

// Reads the whole picture of shot |name| (kPlainBmp or kPicture) into
// |frame|. The caller holds the room for it. False with |reason|.
bool shot_picture(const std::string& name, const ShotLook& look, Frame& frame,
                  std::string& reason);

// Judges shot |name| (kPlainBmp or kPicture) at |geometry| by scantape's
// rules: counts when every sampled cell is valid and the control block
// holds its frame number, as for a capture.
// With |rule| CellRule::kClasses the cells are those classed by the
// picture's own light (classify_cells()), judged the same way.
ShotVerdict judge_shot_at(const std::string& name, const ShotLook& look,
                          const GridGeometry& geometry, SourceBuffers& buffers,
                          PictureBudget& budget,
                          CellRule rule = CellRule::kFixed);

// Judges camera's shot |name| as judge_shot_at() judges it at a camera
// rule, but with its screen followed into it from each of |from| in turn,
// maps of other shots of its size that decoded (follow_camera(), never
// searching afresh), until one counts; |used| is its index. For a shot
// whose own search read nothing, such as a screen of one byte over and
// over, which gives the search no edges between its cells. The picture is
// read once; the decode needs room as ever.
ShotVerdict follow_shot_at(const std::string& name, const ShotLook& look,
                           const std::vector<CameraMap>& from,
                           std::size_t& used, SourceBuffers& buffers,
                           PictureBudget& budget);

// What a picture read by classes holds besides the picture itself, as a
// multiple of the picture's cost (picture_cost()).
constexpr std::uint64_t kClassesCostFactor = 3;

// A thread keeps the buffer of a picture this small for the next one, so
// that a pile of pictures of one size is not mapped and cleared afresh for
// each; a larger one goes back to the system at once.
constexpr std::size_t kKeptPictureBytes = std::size_t{2} << 20;

// Drops |frame|'s picture (its size becomes 0 x 0), keeping its buffer,
// bytes and all, when it is small enough.
void done_with_picture(Frame& frame);

// The capture file that scantape reads for shot |name| (kPlainBmp or
// kPicture) at |geometry|: the same bytes as rectified_capture() of its
// whole picture. A plain BMP is read only where the capture's rows map to;
// any other picture is read whole into |frame|, for which the caller holds
// the room. A |bytes| of the capture's length is used as it is, every byte
// overwritten. False with |reason|.
// With |rule| CellRule::kClasses the capture is painted from the classed
// cells (paint_classed_capture()), never copied from the pixels. At a
// camera's rule the screen is searched again, or, for a shot followed,
// followed again from the same map.
bool shot_capture(const std::string& name, const ShotLook& look,
                  const GridGeometry& geometry, Frame& frame,
                  std::vector<std::uint8_t>& bytes, std::string& reason,
                  CellRule rule = CellRule::kFixed);

#endif  // SCANTAPE_PICK_SHOT_SOURCE_H_
