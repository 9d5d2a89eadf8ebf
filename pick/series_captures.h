#ifndef SCANTAPE_PICK_SERIES_CAPTURES_H_
#define SCANTAPE_PICK_SERIES_CAPTURES_H_

// The rectified captures of the series, made from the winning shots on
// several threads ahead of the writer, which takes them in order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/cell_classes.h"
#include "capture/grid_geometry.h"
#include "companion/picture_budget.h"
#include "media/frame.h"
#include "pick/kept_captures.h"
#include "pick/pile.h"
#include "pick/series_writer.h"
#include "pick/shot_source.h"
#include "pick/tally.h"

// What a rectified capture is made from.
struct CaptureJob {
  std::string shot;
  ShotLook look;
  GridGeometry geometry;
  CellRule rule = CellRule::kFixed;
  std::uint8_t frame = 0;
  Payload payload = {};
};

// Makes the shot's rectified capture for its frame into |bytes|, checked to
// decode as that frame with the winning payload by scantape's rules. False
// with the reason.
bool make_capture(const CaptureJob& job, Frame& picture,
                  std::vector<std::uint8_t>& bytes, std::string& reason);

// Threads that make rectified captures ahead of the writer from plain BMP
// shots, and how many captures may be made beyond the one it waits for: a
// plain BMP's capture is read from its rows and made faster than the writer
// writes it, so a few threads keep ahead of it and the bytes held stay a
// few captures'. A capture made from a whole picture (PNG, JPEG) is slower
// to make than to write: those are made on every judging thread.
constexpr unsigned kBmpCaptureMakers = 4;
constexpr std::size_t kBmpCapturesAhead = 2 * kBmpCaptureMakers;

// The threads that make |jobs|' captures, of |threads| that judged.
unsigned capture_makers(const std::vector<CaptureJob>& jobs, unsigned threads);

// Rectified captures made ahead of the writer, which takes them in order,
// on several threads and never more than |most_ahead| beyond the one it
// waits for, so that the bytes held stay bounded. The writer hands back
// the buffer of the capture it wrote last, which the next one made fills.
struct CapturesAhead {
  struct Slot {
    bool made = false;
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  std::vector<CaptureJob> jobs;
  std::vector<Slot> slots;
  std::size_t next = 0;
  std::size_t taken = 0;
  std::size_t most_ahead = 1;
  bool stop = false;
  // Buffers handed back, of a capture's length.
  std::vector<std::vector<std::uint8_t>> spare;
  std::mutex mutex;
  std::condition_variable changed;
  PictureBudget* budget = nullptr;
  // No maker thread could be started: each capture is made on the writer's
  // thread when it takes it.
  bool made_when_taken = false;
};

// A maker thread: makes the next capture not taken by another until the
// writer stops it or none is left.
void make_captures_ahead(CapturesAhead& ahead);

// The writer's side: waits for capture |job| and takes its bytes, handing
// back the buffer |bytes| held (or, with no maker thread, makes it).
bool take_capture(CapturesAhead& ahead, std::size_t job,
                  std::vector<std::uint8_t>& bytes, std::string& reason);

// The series file of a recording's shot |file|.shot for |frame|: its frame
// is gone, so it is made from the capture |kept| holds for |payload| (that
// shot's, or a later one's of the same payload), read back whole and
// checked to decode as |frame| with |payload| before the writer runs. The
// file then names the kept file, linked as a capture this run made, or, for
// a capture kept in memory, gives its bytes. False with the reason.
bool kept_series_file(const std::shared_ptr<const KeptCaptures>& kept,
                      std::uint8_t frame, const Payload& payload,
                      SeriesFile& file, std::string& reason);

// The files of the series, frames 1 to |verdict|.highest, each from its
// winner among |shots| (the pictures' names): a capture linked or copied
// as it is, a recording's frame from the capture |kept| as it streamed
// (kept_series_file()), any other shot's rectified capture made by a job of
// |ahead|, added here. |painted| counts those painted from classified cells.
// False with the one line that says why a file cannot be made.
bool series_files(const SeriesVerdict& verdict, const PileJudgement& pile,
                  const std::vector<std::string>& shots,
                  const std::string& prefix, unsigned digits,
                  const std::shared_ptr<const KeptCaptures>& kept,
                  const std::shared_ptr<CapturesAhead>& ahead,
                  std::vector<SeriesFile>& files, unsigned& painted,
                  std::string& problem);

// The threads that make the captures of |ahead| while the writer writes;
// whatever ends the writing, they stop and are joined when this goes.
struct CaptureMakers {
  explicit CaptureMakers(CapturesAhead& made) : ahead(made) {}
  CaptureMakers(const CaptureMakers&) = delete;
  CaptureMakers& operator=(const CaptureMakers&) = delete;
  ~CaptureMakers();
  CapturesAhead& ahead;
  std::vector<std::thread> threads;
};

// Starts |makers| on as many of |jobs| threads as |ahead|'s captures need,
// within |budget|. With no thread, each capture is made when the writer
// takes it.
void start_capture_makers(CaptureMakers& makers,
                          const std::shared_ptr<CapturesAhead>& ahead,
                          unsigned jobs, PictureBudget& budget);

#endif  // SCANTAPE_PICK_SERIES_CAPTURES_H_
