#ifndef SCANTAPE_PICK_SHOT_JUDGE_H_
#define SCANTAPE_PICK_SHOT_JUDGE_H_

// Judges one shot by scantape's own rules, reading only the header and the
// 25 rows the grid samples, with the frame number taken from the control
// block instead of being given.

#include <cstdint>
#include <string>

#include "capture/capture_reader.h"
#include "capture/frame_judge.h"
#include "companion/file_key.h"
#include "pick/bmp_grid.h"

// What a shot is, from best to worst.
enum class ShotKind {
  // A capture that decodes as the frame number it holds.
  kCounts,
  // A capture whose cells or control block do not decode: most often a
  // screen caught while it was being redrawn.
  kDoesNotDecode,
  // A file that is not a capture: another picture, cut short, empty.
  kNotCapture,
  // A name that cannot be opened, or that is not a regular file.
  kUnreadable,
};

// The buffers of one judging thread, used again for every shot it judges:
// about 60 KiB, so kept on the heap rather than on a thread's stack.
struct ShotBuffers {
  CaptureRows rows = {};
  CellPixels cells = {};
  CaptureRead read;
  FrameJudgement judgement;
};

struct ShotVerdict {
  ShotKind kind = ShotKind::kUnreadable;
  // The frame number, when the shot counts; its payload is then in the
  // buffers' judgement.
  std::uint8_t frame = 0;
  // Why a shot is unreadable or not a capture, in a few words.
  std::string reason;
};

// Judges shot |name|. Counts exactly when read_capture_rows() accepts it
// and its judgement has a stored frame.
ShotVerdict judge_shot(const std::string& name, ShotBuffers& buffers);

// What the first look at a shot found, opening it once.
struct FirstLook {
  // A regular file whose first bytes are a recording's, as
  // lead_is_recording() (companion/recording_name.h) tells them: any shot
  // named on its own is read by its contents, whatever its name.
  bool maybe_video = false;
  // A capture that scantape reads as it is, judged as judge_shot() judges
  // it: |verdict| holds the result and |payload| the payload it counts.
  bool judged = false;
  ShotVerdict verdict;
  std::array<std::uint8_t, kPayloadBytes> payload = {};
  // A regular file of another length than a capture's: what its first
  // bytes tell as a BMP, for sizing it without opening it again.
  bool probed = false;
  BmpProbe probe;
  // A regular file opened: |key| tells which file it is.
  bool keyed = false;
  FileKey key;
};

// Opens shot |name| once, when it is a regular file, and reads its first
// bytes; a capture is then judged, its header and each grid row read at
// their offsets, nothing else. Any other file is left to judge_shot() and
// the other readers, which say what it is.
FirstLook first_look(const std::string& name, ShotBuffers& buffers);

// Why a capture read that was not accepted refused the file, in a few
// words: "empty", "a PNG file", "width is 320, a capture has 640", ...
std::string refusal_reason(const CaptureRead& read);

#endif  // SCANTAPE_PICK_SHOT_JUDGE_H_
