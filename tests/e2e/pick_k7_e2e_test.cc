// Runs the built scantape-pick as a user would to go from the shots
// straight to the K7 file (--k7, --load, --exec, --frames), and
// scantape-check on recordings and folders (--brief, the exit status), with
// the reasons for failures on standard error.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes transfer_data(unsigned frames) {
  Bytes data(frames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + 5);
  return data;
}

class PickK7Test : public testing::Test {
 protected:
  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments,
                  const std::string& input = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.input = input;
    child.default_signals = true;
    child.timeout_seconds = 300;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    accept_windows_separators(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }
  ChildResult pick(std::vector<std::string> arguments) {
    return run(SCANTAPE_PICK_PROGRAM, std::move(arguments));
  }
  ChildResult check(std::vector<std::string> arguments) {
    return run(SCANTAPE_CHECK_PROGRAM, std::move(arguments));
  }

  // The capture of frame |n| of |data| (padded to whole frames), as |name|.
  void write_capture(Bytes data, unsigned n, const std::string& name) {
    data.resize(std::max<std::size_t>(data.size(), n * kFramePayload), 0);
    ASSERT_TRUE(write_file(
        dir_.file(name),
        capture_bytes(frame_screen(data.data() + (n - 1) * kFramePayload,
                                   static_cast<std::uint8_t>(n)))));
  }

  // Shots shots/s1.bmp ... of frames 1..frames of |data|.
  void write_shots(const Bytes& data, unsigned frames) {
    fs::create_directories(dir_.file("shots"));
    for (unsigned n = 1; n <= frames; ++n)
      write_capture(data, n, "shots/s" + std::to_string(n) + ".bmp");
  }

  VideoRecording record(const Bytes& data, const std::string& name,
                        std::vector<unsigned> skipped = {}) {
    VideoRecordingPlan plan;
    plan.encoding = VideoEncoding::kFfv1Mkv;
    plan.hold = 3;
    plan.torn = 1;
    plan.skipped = std::move(skipped);
    return make_video_recording(data, plan, dir_.file(name));
  }

  Bytes file(const std::string& name) const {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  // Every name in the scratch directory, hidden ones too, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  ScratchDir dir_;
};

// A recording through --k7 gives the K7 that pick then scantape give, byte
// for byte, under a name with blanks; without -o no series is written, and
// no temporary is left. The recording ends on its last frame: named on
// standard error.
TEST_F(PickK7Test, ARecordingGivesScantapesOwnK7InOneCommand) {
  REQUIRE_FFMPEG();
  const Bytes data = transfer_data(4);
  const VideoRecording rec = record(data, "rec.mkv");
  ASSERT_TRUE(rec.ok) << rec.error;

  const ChildResult two = pick({"-o", "cap", "rec.mkv"});
  ASSERT_EQ(two.exit_status, 0) << two.err;
  const ChildResult t = run(SCANTAPE_PROGRAM, {}, "cap 3 4 prog 8192 8704\n");
  ASSERT_EQ(t.exit_status, 0) << t.err;
  const Bytes scantape_k7 = file("prog.k7");
  for (const std::string& name : names())
    if (name.rfind("cap", 0) == 0) fs::remove(dir_.file(name));
  const std::vector<std::string> before = names();

  const ChildResult one = pick(
      {"rec.mkv", "--k7", "my tape", "--load", "8192", "--exec", "0x2200"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  EXPECT_EQ(file("my tape.k7"), scantape_k7);
  EXPECT_TRUE(has(one.out, "Wrote k7 file with parameters 8192,8671,8704\n"))
      << one.out;
  EXPECT_FALSE(has(one.out, "scantape answers")) << one.out;
  EXPECT_TRUE(has(one.err,
                  "scantape-pick: the recording ends while frame 4 is on "
                  "screen: frames after 4, if any, are not in it\n"))
      << one.err;
  std::vector<std::string> after = before;
  after.push_back("my tape.k7");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(names(), after) << "no series, no temporary left";

  // The same frame count expected: the same K7; more expected: refused.
  fs::remove(dir_.file("my tape.k7"));
  EXPECT_EQ(pick({"rec.mkv", "--k7", "t.k7", "--load", "8192", "--exec", "8704",
                  "--frames", "4"})
                .exit_status,
            0);
  EXPECT_EQ(file("t.k7"), scantape_k7);
  fs::remove(dir_.file("t.k7"));
  const ChildResult refused = pick({"rec.mkv", "--k7", "t", "--load", "8192",
                                    "--exec", "8704", "--frames", "5"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(has(refused.err, "frame 4 is on screen")) << refused.err;
  EXPECT_TRUE(has(refused.err, "4 frames seen, 5 expected (--frames)"))
      << refused.err;
  EXPECT_FALSE(fs::exists(dir_.file("t.k7")));
  EXPECT_EQ(names(), before);
}

// Every spelling of an address gives the same K7; -o writes the series too.
TEST_F(PickK7Test, AddressesInEverySpellingGiveTheSameK7) {
  const Bytes data = transfer_data(2);
  write_shots(data, 2);
  ASSERT_EQ(pick({"shots", "--k7", "ref", "--load", "8192", "--exec", "43981"})
                .exit_status,
            0);
  const Bytes reference = file("ref.k7");
  const struct {
    const char* load;
    const char* exec;
  } spellings[] = {{"0x2000", "0xABCD"},
                   {"0X2000", "0xabcd"},
                   {"$2000", "$AbCd"},
                   {"&H2000", "&habcd"},
                   {"08192", "43981"}};
  for (const auto& s : spellings) {
    fs::remove(dir_.file("t.k7"));
    const ChildResult r =
        pick({"shots", "--k7", "t", "--load", s.load, "--exec", s.exec});
    ASSERT_EQ(r.exit_status, 0) << s.load << " " << r.err;
    EXPECT_EQ(file("t.k7"), reference) << s.load << " " << s.exec;
    EXPECT_FALSE(fs::exists(dir_.file("cap001.bmp")));
  }
  const ChildResult both = pick({"shots", "-o", "c", "--k7", "both", "--load",
                                 "$2000", "--exec", "$ABCD"});
  ASSERT_EQ(both.exit_status, 0) << both.err;
  EXPECT_EQ(file("both.k7"), reference);
  EXPECT_TRUE(fs::exists(dir_.file("c002.bmp")));
}

// A bad address is a usage error naming its own option, and nothing else.
TEST_F(PickK7Test, ABadAddressIsAUsageErrorNamingItsOption) {
  write_shots(transfer_data(1), 1);
  const struct {
    const char* load;
    const char* exec;
    const char* named;
  } cases[] = {{"65536", "0", "--load"},  {"0", "0x10000", "--exec"},
               {"0x", "0", "--load"},     {"0", "$", "--exec"},
               {"2000h", "0", "--load"},  {"0", "-1", "--exec"},
               {"0x2g00", "0", "--load"}, {"0", "", "--exec"},
               {"8 192", "0", "--load"}};
  for (const auto& c : cases) {
    const ChildResult r =
        pick({"shots", "--k7", "t", "--load", c.load, "--exec", c.exec});
    EXPECT_EQ(r.exit_status, 2) << c.load << " " << c.exec;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_TRUE(has(first, c.named)) << first;
    EXPECT_FALSE(
        has(first, std::string(c.named) == "--load" ? "--exec" : "--load"))
        << first;
    EXPECT_FALSE(fs::exists(dir_.file("t.k7")));
  }
}

// An existing K7 file is kept unless -f is given, as the series is; a
// missing shot is named first, before the series or K7 in the way.
TEST_F(PickK7Test, WhatIsInTheWayIsNamedAfterTheMissingShot) {
  const Bytes data = transfer_data(2);
  write_shots(data, 2);
  ASSERT_TRUE(write_file(dir_.file("old.k7"), {1, 2, 3}));
  const ChildResult kept =
      pick({"shots", "--k7", "old", "--load", "0", "--exec", "0"});
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_EQ(kept.err,
            "scantape-pick: the K7 file old.k7 exists: use -f to replace it; "
            "nothing written\n");
  EXPECT_EQ(file("old.k7"), (Bytes{1, 2, 3}));
  ASSERT_EQ(pick({"shots", "--k7", "old", "--load", "0", "--exec", "0", "-f"})
                .exit_status,
            0);
  EXPECT_EQ(file("old.k7").size(), 56u + 250u + 21u);

  ASSERT_EQ(pick({"shots"}).exit_status, 0);
  const ChildResult again = pick({"shots", "nothere.bmp"});
  EXPECT_EQ(again.exit_status, 1);
  const std::string missing =
      "scantape-pick: cannot be read: nothere.bmp (No such file or "
      "directory)\n";
  EXPECT_EQ(again.err.rfind(missing, 0), 0u) << again.err;
  EXPECT_TRUE(has(again.err, "cap001.bmp")) << again.err;
}

// The reason for a failure is on standard error, so that it shows with
// standard output sent away.
TEST_F(PickK7Test, TheReasonsForAFailureAreOnStandardError) {
  const ChildResult r = pick({"nothere.mkv"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(has(r.out, "nothere")) << r.out;
  EXPECT_TRUE(has(r.err,
                  "scantape-pick: cannot be read: nothere.mkv (No such file "
                  "or directory)\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "no shot is a capture that decodes")) << r.err;
}

// Perfect captures out of order are named as such, not as a grid fault; a
// folder is taken as pick takes it, and --brief prints what fails alone.
TEST_F(PickK7Test, CheckNamesCapturesOutOfOrderAndTakesAFolder) {
  const Bytes data = transfer_data(3);
  write_capture(data, 1, "cap001.bmp");
  write_capture(data, 3, "cap002.bmp");
  write_capture(data, 2, "cap003.bmp");
  const ChildResult r = check({"--series", "cap", "3", "3"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(has(r.out,
                  "  holds frame 3, not frame 2: the captures are out of "
                  "order or one is missing\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  holds frame 2, not frame 3: ")) << r.out;
  EXPECT_FALSE(has(r.out, "no grid found")) << r.out;

  write_shots(data, 3);
  ASSERT_TRUE(write_file(dir_.file("shots/s4.bmp"), {1, 2, 3}));
  ASSERT_TRUE(write_file(dir_.file("shots/notes.txt"), {'h', 'i'}));
  const ChildResult all = check({"shots"});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_TRUE(has(all.out, "shots/s1.bmp: decodes as frame 1\n")) << all.out;
  EXPECT_TRUE(has(all.out, "3 of 4 captures decode\n")) << all.out;
  EXPECT_FALSE(has(all.out, "notes.txt")) << all.out;
  const ChildResult brief = check({"--brief", "shots"});
  EXPECT_EQ(brief.exit_status, 1);
  EXPECT_FALSE(has(brief.out, "s1.bmp")) << brief.out;
  EXPECT_EQ(brief.out.rfind("shots/s4.bmp: ", 0), 0u) << brief.out;
  EXPECT_TRUE(has(brief.out, "3 of 4 captures decode\n")) << brief.out;
  fs::remove(dir_.file("shots/s4.bmp"));
  EXPECT_EQ(check({"--brief", "shots"}).out, "3 of 3 captures decode\n");
}

// On a recording the status says whether every frame up to the highest is
// there, whatever the torn pictures; --brief names the missing frames by
// the pictures around them.
TEST_F(PickK7Test, CheckOnARecordingFailsOnlyForAMissingFrame) {
  REQUIRE_FFMPEG();
  const Bytes data = transfer_data(3);
  ASSERT_TRUE(record(data, "whole.mkv").ok);
  const VideoRecording gap = record(data, "gap.mkv", {2});
  ASSERT_TRUE(gap.ok) << gap.error;

  const ChildResult whole = check({"whole.mkv"});
  EXPECT_EQ(whole.exit_status, 0) << whole.out << whole.err;
  EXPECT_TRUE(has(whole.out, ": does not decode")) << "torn pictures are "
                                                      "there";
  const ChildResult whole_brief = check({"--brief", "whole.mkv"});
  EXPECT_EQ(whole_brief.exit_status, 0);
  EXPECT_EQ(whole_brief.out.find('\n'), whole_brief.out.size() - 1)
      << whole_brief.out;
  EXPECT_TRUE(has(whole_brief.out, "frames 1-3 seen, none missing\n"))
      << whole_brief.out;

  const ChildResult brief = check({"--brief", "gap.mkv"});
  EXPECT_EQ(brief.exit_status, 1);
  const std::size_t first = brief.out.find('\n');
  ASSERT_NE(first, std::string::npos);
  const std::string line = brief.out.substr(0, first);
  EXPECT_EQ(line.rfind("frame 2 missing: after frame 1 at gap.mkv@00:00:", 0),
            0u)
      << brief.out;
  EXPECT_TRUE(has(line, ", before frame 3 at gap.mkv@00:00:")) << line;
  EXPECT_TRUE(has(brief.out, "frames 1-3 seen, 2 missing\n")) << brief.out;
  EXPECT_EQ(std::count(brief.out.begin(), brief.out.end(), '\n'), 2)
      << brief.out;
}

}  // namespace
