/*
 * Turns a judged pile of shots and the verdict on its series into the lines a user reads. Results
 * go to the output stream, while reasons for stopping and faults go to the error stream behind
 * kProgram. The functions keep no state: they read the same judgement and look a shot's index up
 * in it and in the list of pictures to get a name. Names meant for reading pass through
 * shown_path, but a path or prefix meant for typing does not. Functions given both streams flush
 * the output before they write an error, so the two stay in order on one terminal.
 */
#include "pick/pick_report.h"

#include <filesystem>
#include <system_error>

#include "companion/command_words.h"
#include "companion/grid_text.h"
#include "companion/recording_name.h"
#include "companion/shown_name.h"
#include "media/shot_time.h"
#include "pick/video_shots.h"

namespace {

// "a, b, c and 4 more" for the first shots of |first|.
std::string shot_names(const FirstShots& first, const PileJudgement& pile,
                       const std::vector<std::string>& pictures) {
  std::string text;
  for (std::size_t i = 0; i < first.named; ++i) {
    if (i > 0) text += ", ";
    text += shown_path(shot_name(pile, pictures, first.shots[i]));
  }
  // The test also keeps the unsigned subtraction from wrapping. With 7 shots counted and 3 named,
  // the text ends in " and 4 more"; with 3 and 3 nothing is added.
  if (first.count > first.named)
    text += " and " + std::to_string(first.count - first.named) + " more";
  return text;
}

// Names the first few faulty shots with the reason of each.
std::string fault_names(const ShotFaults& faults, const PileJudgement& pile,
                        const std::vector<std::string>& pictures) {
  std::string text;
  for (std::size_t i = 0; i < faults.shots.named; ++i) {
    const std::uint32_t shot = faults.shots.shots[i];
    if (i > 0) text += ", ";
    // The lookup can come back null; the shot is then still named, with empty brackets for its
    // reason.
    const ShotLook* look = shot_look(pile, shot);
    text += shown_path(shot_name(pile, pictures, shot)) + " (" +
            (look != nullptr ? look->reason : std::string()) + ")";
  }
  if (faults.shots.count > faults.shots.named)
    text += " and " + std::to_string(faults.shots.count - faults.shots.named) +
            " more";
  return text;
}

// The comparison is exact, so a geometry that is off by the smallest amount is not the identity,
// and report_grids has a line to print for it.
bool is_identity(const GridGeometry& g) {
  return g.ax == 1 && g.bx == 0 && g.ay == 1 && g.by == 0;
}

// The name of the shot at |place| among the shots of |size|.
std::string place_name(const PileJudgement& pile,
                       const std::vector<std::string>& pictures,
                       const SizeGeometry& size, const ShotPlace& place) {
  // A shot of a recording is named by its time and field. The range test comes before the index
  // into the videos, and a size without a valid recording falls back to the name by shot index.
  if (size.of_video && size.video < pile.videos.size())
    return video_shot_name(pile.videos[size.video], place.time_ms, place.field);
  return shot_name(pile, pictures, place.shot);
}

// kNoShot is tested before the lookup, so callers can pass a missing neighbour as it is and get
// false. A true result also means that shot_look gives a look for this shot, which
// report_missing_by_time relies on.
bool is_video_shot(const PileJudgement& pile, std::uint32_t shot) {
  const ShotLook* look = shot != kNoShot ? shot_look(pile, shot) : nullptr;
  return look != nullptr && look->form == ShotForm::kVideoFrame;
}

// A missing frame next to shots of a recording, named by their times, and
// the check command that shows the frames between them.
void report_missing_by_time(const MissingFrame& m, const PileJudgement& pile,
                            const std::vector<std::string>& pictures,
                            std::ostream& err) {
  err << kProgram << "frame " << int{m.frame} << ": no shot";
  if (m.before != kNoShot)
    err << "; last shot of frame " << int{m.before_frame} << " at "
        << shown_path(shot_name(pile, pictures, m.before));
  // The separator depends on whether the part before was printed: "; last shot of frame 4 at A,
  // first of frame 6 at B" with both sides, but "; first of frame 2 at B" when nothing comes
  // before.
  if (m.after != kNoShot)
    err << (m.before != kNoShot ? ", first" : "; first") << " of frame "
        << int{m.after_frame} << " at "
        << shown_path(shot_name(pile, pictures, m.after));
  err << "\n";
  // The command needs one recording on both sides.
  const bool before = is_video_shot(pile, m.before);
  const bool after = is_video_shot(pile, m.after);
  // A side with no shot is allowed and leaves the command open at that end, but a side that is a
  // picture has no time to give. The caller must have found a video frame on at least one side, as
  // report_incomplete does: with kNoShot on both, this test would not return and after_look would
  // be used while null.
  if ((m.before != kNoShot && !before) || (m.after != kNoShot && !after))
    return;
  const ShotLook* before_look = before ? shot_look(pile, m.before) : nullptr;
  const ShotLook* after_look = after ? shot_look(pile, m.after) : nullptr;
  const std::uint32_t video = before ? before_look->video : after_look->video;
  // Times from two recordings cannot bound one stretch, so no command is offered.
  if (before && after && after_look->video != video) return;
  const std::string& path = pile.videos[video];
  // The command is there to be typed, so the path is quoted by shell_word and not escaped for
  // display. A path with control characters gets no command.
  if (has_control_characters(path)) return;
  err << kProgram << "to see the frames between: scantape-check";
  if (before) err << " --from " << shot_time_text(before_look->time_ms);
  if (after) err << " --to " << shot_time_text(after_look->time_ms);
  err << " " << shell_word(path) << "\n";
}

// Pads on the left and never cuts: "27" at width 5 gets three spaces, and a text as wide as the
// column or wider comes back whole. Testing the size first keeps the unsigned subtraction from
// wrapping.
std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

}  // namespace

void report_list_faults(const ShotList& list, std::ostream& err) {
  for (const ShotListFault& fault : list.faults)
    err << kProgram << "cannot list directory " << shown_path(fault.name)
        << ": " << fault.reason << "\n";
}

void report_missing_shots(const std::vector<std::string>& shots,
                          std::ostream& err) {
  for (const std::string& shot : shots) {
    std::error_code error;
    // The overload with an error code does not throw. A file that is simply absent gives false
    // with no error set, so the message for that case is supplied below; other failures, such as a
    // folder that may not be searched, keep the system's own reason.
    if (std::filesystem::exists(shot, error)) continue;
    err << kProgram << "cannot be read: " << shown_path(shot) << " ("
        << (error ? error
                  : std::make_error_code(std::errc::no_such_file_or_directory))
               .message()
        << ")\n";
  }
}

void report_decode_errors(const PileJudgement& pile,
                          const std::vector<VideoRun>& runs,
                          std::ostream& err) {
  // The index is shared: run v belongs to recording v of the pile, so there must be no more runs
  // than recordings. Recordings without errors print nothing.
  for (std::size_t v = 0; v < runs.size(); ++v)
    if (runs[v].decode_errors != 0)
      err << kProgram << shown_path(pile.videos[v]) << ": "
          << plural(static_cast<std::uint32_t>(runs[v].decode_errors),
                    "decode error", "decode errors")
          << (runs[v].last_error.empty()
                  ? std::string()
                  : " (last: " + shown_message(runs[v].last_error) + ")")
          << "\n";
}

void report_split(const PileJudgement& pile, std::ostream& out,
                  std::ostream& err) {
  out << std::flush;
  for (const SizeGeometry& size : pile.sizes) {
    // Split sizes are told here and skipped by report_grids and report_trailing, since no single
    // grid has been settled for them.
    if (!size.split) continue;
    err << kProgram << "the " << size_words(size)
        << " shots are split between two grids a whole cell apart, at "
        << grid_place_text(size.geometry) << " ("
        << plural(size.at_geometry, "shot", "shots") << ") and at "
        << grid_place_text(size.other) << " ("
        << plural(size.at_other, "shot", "shots")
        << "): set one with --grid; nothing written\n";
  }
}

void report_frames_expected(std::uint8_t highest, unsigned expected,
                            bool cut_short, std::ostream& out,
                            std::ostream& err) {
  out << std::flush;
  // An early end can explain too few frames but not too many, so with 3 seen and 2 expected this
  // line is left out even when cut_short is set.
  if (cut_short && highest < expected)
    err << kProgram << cut_short_line(highest) << "\n";
  // The caller must already know that the two numbers differ: equal ones would still be reported
  // here as a reason for writing nothing.
  err << kProgram << (highest < expected ? "only " : "")
      << plural(highest, "frame", "frames") << " seen, " << expected
      << " expected (--frames): nothing written\n";
}

void report_not_written(const SeriesWritten& written, bool force,
                        std::ostream& out, std::ostream& err) {
  out << std::flush;
  // A series in use is tested before force, so with both set the line ends in "nothing written"
  // and does not speak of the old series.
  err << kProgram << shown_path(written.problem)
      << (written.in_use ? "; nothing written\n"
          : force        ? "; the old series is kept as it was\n"
                         : "; no series file left\n");
}

// Just a count of 1 takes the first form, so 0 reads as "0 shots". The words may carry a verb too,
// as in "name is" and "names are".
std::string plural(std::uint32_t count, const std::string& one,
                   const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string size_words(const SizeGeometry& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// A size gets either one line for each stretch or at most one line for the whole. The order of the
// tests matters: a size with captures is not called gridless even when no grid was found, a camera
// rule is told before the geometry is looked at, and an identity geometry without a camera rule
// prints nothing.
void report_grids(const PileJudgement& pile,
                  const std::vector<std::string>& pictures, std::ostream& out) {
  for (const SizeGeometry& size : pile.sizes) {
    if (size.split) continue;
    // Once the grid changes part way, no single geometry describes the size, so the stretches
    // replace the summary below.
    if (!size.stretches.empty()) {
      for (const GridStretch& stretch : size.stretches)
        out << grid_text(stretch.geometry) << " from "
            << shown_path(place_name(pile, pictures, size, stretch.from))
            << "\n";
      continue;
    }
    std::string whose = " in the " + size_words(size) + " shots";
    // The count includes this size itself, so more than 1 means that another entry has the same
    // width and height. A 720 x 576 recording beside pictures of 720 x 576 then reads "in the 720
    // x 576 shots of" and its name, while the entry for the pictures gets no such ending.
    const bool shared =
        std::count_if(pile.sizes.begin(), pile.sizes.end(),
                      [&](const SizeGeometry& s) {
                        return s.width == size.width && s.height == size.height;
                      }) > 1;
    if (shared && size.of_video && size.video < pile.videos.size())
      whose += " of " + shown_path(pile.videos[size.video]);
    // Captures that do not decode are most often screens being redrawn.
    if (!size.found && size.captures == 0)
      out << "no grid found" << whose << "\n";
    else if (camera_rule(size.rule))
      out << "screen found in each shot by a camera map" << whose
          << (size.followed != 0 ? " (" + std::to_string(size.followed) +
                                       " followed from another shot's map)"
                                 : "")
          << (painted_rule(size.rule)
                  ? ", cells classed by their own light; captures painted "
                    "from classified cells"
                  : "")
          << "\n";
    else if (!is_identity(size.geometry))
      out << grid_text(size.geometry) << whose
          << (size.rule == CellRule::kClasses
                  ? ", cells classed by their own light: scantape's colour "
                    "rule reads none; captures painted from classified cells"
                  : "")
          << "\n";
  }
}

void report_trailing(const PileJudgement& pile,
                     const std::vector<std::string>& pictures,
                     std::ostream& out, std::ostream& err) {
  for (const SizeGeometry& size : pile.sizes) {
    if (size.split || size.trailing == 0) continue;
    // Flushed inside the loop, so the output is left alone when no size has trailing shots.
    out << std::flush;
    err << kProgram << plural(size.trailing, "shot", "shots")
        << " after the last one counted "
        << (size.trailing == 1 ? "shows" : "show") << " a grid but decode"
        << (size.trailing == 1 ? "s" : "")
        << " at none, so frames may be lost there: ";
    for (std::size_t i = 0; i < size.trailing_named.size(); ++i)
      err << (i > 0 ? ", " : "")
          << shown_path(
                 place_name(pile, pictures, size, size.trailing_named[i]));
    // The list holds the first few shots, and the last one closes the range: 10 trailing shots
    // with 3 named read "a, b, c to j".
    if (size.trailing > size.trailing_named.size())
      err << " to "
          << shown_path(place_name(pile, pictures, size, size.trailing_last));
    err << "\n";
  }
}

void report_pile(const PileJudgement& pile, const ShotList& list,
                 std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& shots = list.shots;
  // A spare index of an interlaced frame that decoded whole is no shot.
  auto judged = static_cast<std::uint32_t>(
      std::count_if(pile.looks.begin(), pile.looks.end(),
                    [](const ShotLook& look) { return !look.spare; }));
  // Shots held in spans are counted apart from the looks and added here: 5 looks with one spare
  // and a span of 100 judged make 104.
  for (const VideoSpan& span : pile.spans) judged += span.judged;
  // With neither looks nor spans there is nothing to count from, so the length of the list stands
  // in.
  out << "Judged "
      << plural(pile.looks.empty() && pile.spans.empty()
                    ? static_cast<std::uint32_t>(shots.size())
                    : judged,
                "shot", "shots")
      << ": " << pile.counted << " counted";
  if (pile.not_decoding != 0)
    out << ", " << pile.not_decoding
        << " do not decode (screens being redrawn, or damaged)";
  if (pile.not_captures.shots.count != 0)
    out << ", " << pile.not_captures.shots.count << " not captures";
  if (pile.unreadable.shots.count != 0)
    out << ", " << pile.unreadable.shots.count << " cannot be read";
  out << "\n";
  if (list.same_file != 0)
    out << plural(list.same_file, "name is", "names are")
        << " the same file as another shot, counted once\n";
  if (pile.not_captures.shots.count != 0 && pile.counted != 0)
    out << "Not captures: " << fault_names(pile.not_captures, pile, shots)
        << "\n";
  out << std::flush;
  // When nothing counted, these shots explain the failure and move to the error stream; the same
  // names went to the output above if some shot did count. The two conditions exclude each other,
  // so the names appear once.
  if (pile.not_captures.shots.count != 0 && pile.counted == 0)
    err << kProgram
        << "not captures: " << fault_names(pile.not_captures, pile, shots)
        << "\n";
  if (pile.unreadable.shots.count != 0)
    err << kProgram
        << "cannot be read: " << fault_names(pile.unreadable, pile, shots)
        << "\n";
}

bool ends_on_highest_frame(const PileJudgement& pile, std::uint8_t highest) {
  const std::uint32_t total = shot_count(pile);
  // The tally is indexed by frame number, and this read comes before highest is tested, so it
  // needs an entry for 0 as well.
  const std::uint32_t last = pile.tally.frames[highest].last_shot;
  if (highest == 0 || last == kNoShot || total == 0) return false;
  if (last == total - 1) return true;
  const ShotLook* look = shot_look(pile, last);
  // The last frame of a recording can take two shot indexes. With 100 shots, 99 has already been
  // accepted above; 98 passes here if it is a video frame whose field is not 2 and the last span
  // runs up to 100, so that 99 still belongs to the recording. The test for empty spans must come
  // before back().
  return last + 2 == total && look != nullptr &&
         look->form == ShotForm::kVideoFrame && look->field != 2 &&
         !pile.spans.empty() &&
         pile.spans.back().first + pile.spans.back().count == total;
}

// Returned without prefix or line end because it is used on both streams: report_frames_expected
// puts kProgram before it, report_written prints it bare.
std::string cut_short_line(std::uint8_t highest) {
  return "the recording ends while frame " + std::to_string(highest) +
         " is on screen: frames after " + std::to_string(highest) +
         ", if any, are not in it";
}

void report_incomplete(const SeriesVerdict& verdict, const PileJudgement& pile,
                       const std::vector<std::string>& pictures,
                       std::ostream& err) {
  for (const MissingFrame& m : verdict.missing) {
    // One video frame beside the gap is enough to report by time; a gap between pictures, or with
    // no shot on either side, is told in words below.
    if (is_video_shot(pile, m.before) || is_video_shot(pile, m.after)) {
      report_missing_by_time(m, pile, pictures, err);
      continue;
    }
    err << kProgram << "frame " << int{m.frame} << " is missing: no shot of it";
    if (m.before != kNoShot)
      err << " after " << shown_path(shot_name(pile, pictures, m.before))
          << " (the last of frame " << int{m.before_frame} << ")";
    // Joins the two halves when both neighbours exist: "after A (the last of frame 4) and before B
    // (the first of frame 6)". With one neighbour its half stands alone.
    if (m.before != kNoShot && m.after != kNoShot) err << " and";
    if (m.after != kNoShot)
      err << " before " << shown_path(shot_name(pile, pictures, m.after))
          << " (the first of frame " << int{m.after_frame} << ")";
    err << "\n";
  }
  for (const AmbiguousFrame& a : verdict.ambiguous) {
    // The competing list can be shorter than the real number of payloads, and the rest are just
    // counted: 3 listed and 2 more are announced as 5, and the line ends in "and 2 more payloads".
    const auto payloads =
        static_cast<std::uint32_t>(a.competing.size()) + a.more;
    err << kProgram << "frame " << int{a.frame} << " is ambiguous: ";
    // In a tie the payloads have equal counts, so the first one's count speaks for all of them;
    // the list must not be empty here. The last branch takes whatever reason is neither a tie nor
    // a neighbour's payload.
    if (a.reason == Ambiguity::kTie)
      err << payloads << " payloads are each in "
          << plural(a.competing[0].count, "shot", "shots") << ": ";
    else if (a.reason == Ambiguity::kNeighbourPayload)
      err << "of its " << payloads << " payloads, one is exactly frame "
          << int{a.neighbour}
          << "'s, as a screen torn just above the control block shows, "
             "so no count of shots can tell which is its own: ";
    else
      err << "each of its " << plural(payloads, "payload is", "payloads is")
          << " the top rows of one screen over the rest of another, as a "
             "screen caught while redrawn shows: ";
    for (std::size_t i = 0; i < a.competing.size(); ++i) {
      if (i > 0) err << " against ";
      err << "(" << shot_names(a.competing[i], pile, pictures) << ")";
    }
    if (a.more != 0)
      err << " and " << plural(a.more, "more payload", "more payloads");
    err << "\n";
  }
  // Printed even when both lists are empty, so this function must be called just for a series that
  // is not complete.
  err << kProgram << "the series is not complete: nothing written\n";
}

void report_table(const SeriesVerdict& verdict, const PileJudgement& pile,
                  const std::vector<std::string>& pictures, std::ostream& out) {
  const Tally& tally = pile.tally;
  // 6 is the length of the heading "winner". Starting there keeps width - 6 from wrapping when the
  // names are shorter.
  std::size_t width = 6;
  for (std::size_t n = 1; n <= verdict.highest; ++n)
    width = std::max(
        width,
        shown_path(shot_name(pile, pictures, verdict.winners[n].shot)).size());
  // The headings set the columns: 5 for "frame" and "shots", 8 for "outvoted", the same widths the
  // rows below are aligned to. A longest name of 10 puts four spaces after "winner".
  out << "frame  shots  winner" << std::string(width - 6, ' ')
      << "  outvoted\n";
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const FrameWinner& w = verdict.winners[n];
    const std::string name = shown_path(shot_name(pile, pictures, w.shot));
    out << right_aligned(std::to_string(n), 5) << "  "
        << right_aligned(std::to_string(tally.frames[n].shots), 5) << "  "
        << name << std::string(width - name.size(), ' ') << "  "
        << right_aligned(std::to_string(w.outvoted), 8) << "\n";
  }
}

// The text claims frames 1 to N without a gap, so the caller must pass the length of the run from
// frame 1: with 1, 2 and 5 found that is 2.
std::string progress_line(std::uint32_t judged, std::uint32_t total,
                          std::uint8_t frames_in_a_row) {
  std::string line =
      std::to_string(judged) + "/" + std::to_string(total) + " shots, ";
  if (frames_in_a_row == 0) return line + "no frame found from 1 on yet";
  if (frames_in_a_row == 1) return line + "frame 1 found";
  return line + "frames 1-" + std::to_string(frames_in_a_row) + " found";
}

// Ends in the same words as progress_line, so a change of wording belongs in both. The position is
// printed as given and must already be fit for a terminal.
std::string video_progress_line(const std::string& position,
                                std::uint8_t frames_in_a_row) {
  std::string line = position + ", ";
  if (frames_in_a_row == 0) return line + "no frame found from 1 on yet";
  if (frames_in_a_row == 1) return line + "frame 1 found";
  return line + "frames 1-" + std::to_string(frames_in_a_row) + " found";
}

bool report_written(const SeriesVerdict& verdict, const PileJudgement& pile,
                    const std::vector<std::string>& pictures,
                    const WrittenWords& words, const SeriesWritten& made,
                    std::ostream& out) {
  report_table(verdict, pile, pictures, out);
  // With no series to show, the files and the answers are left out, but the table and the note on
  // higher frames still appear.
  if (!words.series_shown) {
    if (verdict.highest < kMostFrames)
      out << "Frames above " << int{verdict.highest}
          << ", if the sender sent any, cannot be seen in the shots.\n";
    // A stream that has failed stays failed, so this one test after the flush also catches an
    // earlier line that could not be written.
    return static_cast<bool>(out << std::flush);
  }
  out << "Wrote " << shown_path(words.first);
  if (words.last != words.first) out << " to " << shown_path(words.last);
  out << ": ";
  std::string made_words;
  // Kinds with a count of zero are dropped, and the comma goes in just when something is already
  // there: 3 links, 0 copies and 1 capture give "3 hard links, 1 rectified capture".
  const auto add = [&made_words](unsigned count, const std::string& text) {
    if (count == 0) return;
    if (!made_words.empty()) made_words += ", ";
    made_words += text;
  };
  add(made.links, plural(made.links, "hard link", "hard links"));
  add(made.copies, plural(made.copies, "copy", "copies"));
  // Of 5 captures, none painted adds nothing, all 5 painted adds ", painted from classified
  // cells", and 2 painted adds "(2 painted from classified cells)".
  add(made.captures,
      plural(made.captures, "rectified capture", "rectified captures") +
          (words.painted == 0 ? ""
           : words.painted == made.captures
               ? ", painted from classified cells"
               : " (" + std::to_string(words.painted) +
                     " painted from classified cells)"));
  out << made_words;
  out << "\n";
  if (verdict.highest < kMostFrames)
    out << "Frames above " << int{verdict.highest}
        << ", if the sender sent any, cannot be seen in the shots.\n";
  if (words.cut_short && !words.k7)
    out << cut_short_line(verdict.highest) << "\n";
  // A K7 needs no answers typed, so the report ends here.
  if (words.k7) return static_cast<bool>(out << std::flush);
  if (has_control_characters(words.prefix)) {
    // Typed as shown, the escaped prefix would name other files.
    out << "scantape answers cannot be typed: the series names hold "
           "control characters; rename the series files first, then "
           "answer scantape with their new prefix, "
        << words.digits << " and " << int{verdict.highest} << "\n";
  } else {
    // The prefix is printed raw because the user types it back; the branch above has ruled out
    // control characters. The braces around highest make it print as a number, where a byte type
    // would come out as a character.
    out << "scantape answers: " << words.prefix << " " << words.digits << " "
        << int{verdict.highest} << "\n"
        << "then a K7 file name and the load and exec addresses, such as: "
           "prog 8192 8192\n";
  }
  return static_cast<bool>(out << std::flush);
}
