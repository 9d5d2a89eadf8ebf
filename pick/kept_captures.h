#ifndef SCANTAPE_PICK_KEPT_CAPTURES_H_
#define SCANTAPE_PICK_KEPT_CAPTURES_H_

// The rectified captures of a recording's shots, kept while it streams as
// its frames are gone once judged: a few payloads' of each frame number,
// in temporary files beside the series once its lock is held.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_decoder.h"
#include "pick/platform.h"
#include "pick/tally.h"

// The rectified capture of one payload's shot, kept while a recording
// streams: in |file| when the captures are kept in files, else in |bytes|.
struct KeptCapture {
  std::uint32_t shot = kNoShot;
  Payload payload = {};
  std::vector<std::uint8_t> bytes;
  std::string file;
  // Painted from classified cells, not rectified from the pixels.
  bool painted = false;
};

// Payloads of one frame whose capture is kept: the leaders of the vote,
// splices and all, as the winner is only known at the end.
constexpr std::size_t kKeptPayloads = 3;

// The kept captures of every frame number. Once lock_kept_captures() holds
// the series' lock, each is a temporary file in |folder|, the series
// folder, named ".scantape-pick-MARK-PID-N.keep" after the series, so that
// memory does not grow with the number of frames; the files go with the
// record, before the lock (and a file that cannot be written keeps its
// capture in memory). A run killed before it removes them leaves them to
// the next run of the series, which finds them while it holds the lock.
struct KeptCaptures {
  std::array<std::vector<KeptCapture>, kMostFrames + 1> frames;
  std::string folder;
  // ".scantape-pick-MARK-", and the lock, once taken.
  std::string start;
  HeldLock lock;
  bool locked = false;
  unsigned next_number = 0;
  KeptCaptures() = default;
  KeptCaptures(const KeptCaptures&) = delete;
  KeptCaptures& operator=(const KeptCaptures&) = delete;
  ~KeptCaptures();
};

// Takes the lock of the series whose frame 1 is |first| for |kept| and
// removes the kept captures that earlier runs of the series left: every
// file in kept.folder named ".scantape-pick-MARK-...keep", which can only
// be a killed run's while this run holds the lock and has kept none yet.
// |removed| counts them. False, as take_series_lock() is, when the lock
// cannot be taken.
bool lock_kept_captures(KeptCaptures& kept, const std::string& first,
                        bool& in_use, std::string& problem, unsigned& removed);

// Reads back the bytes of |capture|. False with |reason|.
bool kept_capture_bytes(const KeptCapture& capture,
                        std::vector<std::uint8_t>& bytes, std::string& reason);

// Whether the capture of shot |shot|, just tallied in |tally| as |frame|
// with |payload|, is to be kept: its payload has no capture kept yet or
// only one of a later shot, and either fewer than kKeptPayloads payloads
// are kept or the one with the fewest votes has fewer than |payload|.
bool wants_capture(const KeptCaptures& kept, const Tally& tally,
                   std::uint8_t frame, const Payload& payload,
                   std::uint32_t shot);

// Keeps |bytes| as the capture of |shot| (which wants_capture() took),
// in place of the payload's capture of a later shot or of the weakest
// payload's; |painted| when it was painted from classified cells.
void keep_capture(KeptCaptures& kept, const Tally& tally, std::uint8_t frame,
                  const Payload& payload, std::uint32_t shot,
                  std::vector<std::uint8_t>&& bytes, bool painted = false);

// The capture kept for |payload| of |frame|, or null.
const KeptCapture* kept_capture(const KeptCaptures& kept, std::uint8_t frame,
                                const Payload& payload);

#endif  // SCANTAPE_PICK_KEPT_CAPTURES_H_
