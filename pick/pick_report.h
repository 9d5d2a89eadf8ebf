#ifndef SCANTAPE_PICK_PICK_REPORT_H_
#define SCANTAPE_PICK_PICK_REPORT_H_

// Every line that scantape-pick reports: the shots that do not count,
// where the grid lies, the frames found or missing, the progress line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_decoder.h"
#include "companion/shot_list.h"
#include "pick/pile.h"
#include "pick/series_writer.h"
#include "pick/video_shots.h"

// What every line on the error stream starts with.
constexpr const char* kProgram = "scantape-pick: ";

// "1 shot", "2 shots": |count| with the word that fits it.
std::string plural(std::uint32_t count, const std::string& one,
                   const std::string& many);

// "720 x 576"
std::string size_words(const SizeGeometry& size);

// The folders that cannot be listed, with the system's reason.
void report_list_faults(const ShotList& list, std::ostream& err);

// The shots of |shots| that are not there, with the system's reason.
void report_missing_shots(const std::vector<std::string>& shots,
                          std::ostream& err);

// The decode errors each recording had (|runs|, one a recording of the
// pile), with the last library message.
void report_decode_errors(const PileJudgement& pile,
                          const std::vector<VideoRun>& runs, std::ostream& err);

// Where the grid lies in each size of shot other than the captures. A
// recording's shots, whose grid is their own, are named by the recording
// when other shots of their size are listed too. Where the grid changes
// part way, each stretch is named by its first shot counted.
void report_grids(const PileJudgement& pile,
                  const std::vector<std::string>& pictures, std::ostream& out);

// Names the shots of each size after its last one counted that show a grid
// but decode at none: the series may go on in frames that no grid reads.
void report_trailing(const PileJudgement& pile,
                     const std::vector<std::string>& pictures,
                     std::ostream& out, std::ostream& err);

// The sizes whose shots are split between two grids a whole cell apart,
// which --grid must settle: nothing is written.
void report_split(const PileJudgement& pile, std::ostream& out,
                  std::ostream& err);

// The shots that do not count are named with their reasons: those that
// cannot be read on |err|, and the ones that are not captures there too
// when no shot counts, since they are then why nothing is written.
void report_pile(const PileJudgement& pile, const ShotList& list,
                 std::ostream& out, std::ostream& err);

// The recording (or pile) ends while its highest frame is still on
// screen: the last shot, or the last frame of the last recording (whose
// second index is its bottom field or a spare), counted as that frame.
bool ends_on_highest_frame(const PileJudgement& pile, std::uint8_t highest);

// Says that the recording ends while its highest frame is on screen.
std::string cut_short_line(std::uint8_t highest);

// Fewer or more frames seen, |highest|, than the |expected| of --frames:
// nothing is written. |cut_short| when the recording ends on its highest
// frame, which is then said first.
void report_frames_expected(std::uint8_t highest, unsigned expected,
                            bool cut_short, std::ostream& out,
                            std::ostream& err);

// Names the frames missing or ambiguous, and the shots around each.
void report_incomplete(const SeriesVerdict& verdict, const PileJudgement& pile,
                       const std::vector<std::string>& pictures,
                       std::ostream& err);

// The table of frames: the winner of each, and how many shots counted.
void report_table(const SeriesVerdict& verdict, const PileJudgement& pile,
                  const std::vector<std::string>& pictures, std::ostream& out);

// What the report of a series written says beside its frames: whether
// the series is the user's (not only a K7's, in a folder that goes), its
// first and last file, how many captures were painted from classified
// cells, whether the recording ends on its highest frame, and the answers
// for scantape.
struct WrittenWords {
  bool series_shown = true;
  std::string first;
  std::string last;
  unsigned painted = 0;
  bool cut_short = false;
  bool k7 = false;
  std::string prefix;
  unsigned digits = 0;
};

// The whole report of a series |made| from |verdict|, told before the
// series is put in place: the table of frames, what was written and the
// answers for scantape. False when |out| cannot take it.
bool report_written(const SeriesVerdict& verdict, const PileJudgement& pile,
                    const std::vector<std::string>& pictures,
                    const WrittenWords& words, const SeriesWritten& made,
                    std::ostream& out);

// Says that the series |written| was not written and why, and what became
// of the old series (kept with |force|, else none was there).
void report_not_written(const SeriesWritten& written, bool force,
                        std::ostream& out, std::ostream& err);

// Draws the progress line in place on a terminal.
struct ProgressLine {
  std::ostream* err = nullptr;
  std::size_t drawn = 0;
  void draw(const std::string& line) {
    std::string text = "\r" + line;
    if (line.size() < drawn) text += std::string(drawn - line.size(), ' ');
    drawn = std::max(drawn, line.size());
    *err << text << std::flush;
  }
  void clear() {
    if (drawn != 0)
      *err << "\r" << std::string(drawn, ' ') << "\r" << std::flush;
  }
};

// The progress line, such as "812/1500 shots, frames 1-27 found".
std::string progress_line(std::uint32_t judged, std::uint32_t total,
                          std::uint8_t frames_in_a_row);

// The progress line while a recording streams, such as
// "rec.mkv@00:00:41.200, frames 1-27 found".
std::string video_progress_line(const std::string& position,
                                std::uint8_t frames_in_a_row);

#endif  // SCANTAPE_PICK_PICK_REPORT_H_
