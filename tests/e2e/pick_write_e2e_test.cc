// Runs the built scantape-pick as a user would while writing its series
// goes wrong: a file-size limit, standard output that cannot be written, a
// stop signal or SIGKILL at a chosen moment, a second run of the same
// series. Each time the series names must hold the old series or the new
// one, whole, and nothing else may be left beside them.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/held_run.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kNotHeldUnderWine =
    "the Windows program's file calls under wine are made partly by the wine "
    "server, so strace cannot hold the run at one of them";
const WindowsSkip kWindowsSkips[] = {
    {"AFileSizeLimitIsAWriteError",
     "a file-size limit on the run would also reach the wine server it may "
     "start, which then fails"},
    {"AStopSignalLeavesTheOldSeriesAsItWas", kNotHeldUnderWine},
    {"AfterSIGKILLTheNextRunPutsTheOldSeriesBack", kNotHeldUnderWine},
    {"AfterSIGKILLAnythingUncertainKeepsTheOldFilesAside", kNotHeldUnderWine},
    {"ARunKilledWhileItPutsTheOldSeriesBackLeavesItToTheNext",
     kNotHeldUnderWine},
    {"WithoutForceTheOldSeriesComesBackAndIsKept", kNotHeldUnderWine},
    {"ASecondRunOfTheSeriesIsToldItIsInUse", kNotHeldUnderWine},
    {"AStopSignalWhileJudgingEndsTheRunAtTheNextShot", kNotHeldUnderWine},
};

class PickWriteTest : public testing::Test {
 public:
  void SetUp() override {
    skip_listed_on_windows(kWindowsSkips);
    fs::create_directory(dir_.file("shots"));
    RecordingPlan plan;
    plan.shots_per_frame = 1;
    plan.transition_rows = {};
    ASSERT_EQ(paint_recording(random_bytes(3 * 120, 6), dir_.file("shots/shot"),
                              plan),
              3);
  }

  // An old series of three files, each with its own bytes.
  void write_old_series() {
    for (unsigned n = 1; n <= 3; ++n)
      ASSERT_TRUE(
          write_file(dir_.file(numbered_name("cap", n, 3)), old_bytes(n)));
  }
  static Bytes old_bytes(unsigned n) {
    return Bytes(100 + n, static_cast<std::uint8_t>(n));
  }
  void expect_old_series() {
    EXPECT_EQ(written(), series());
    for (unsigned n = 1; n <= 3; ++n)
      EXPECT_EQ(file(numbered_name("cap", n, 3)), old_bytes(n)) << n;
  }

  // Runs scantape-pick through "sh -c", every signal at its default
  // disposition unless the harness sets one.
  ChildResult shell(const std::string& script) {
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", script, SCANTAPE_PICK_PROGRAM};
    run.working_dir = dir_.path();
    ChildResult result;
    EXPECT_TRUE(run_child(run, result));
    return result;
  }

  ChildResult pick(std::vector<std::string> arguments) {
    ChildRun run;
    run.program = SCANTAPE_PICK_PROGRAM;
    run.arguments = std::move(arguments);
    run.working_dir = dir_.path();
    ChildResult result;
    EXPECT_TRUE(run_child(run, result));
    return result;
  }

  // The names in the working directory other than the shots, hidden ones
  // too.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename() != "shots")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::vector<std::string> series(unsigned frames = 3) {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= frames; ++n)
      names.push_back(numbered_name("cap", n, 3));
    return names;
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

  Bytes file(const std::string& name) {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  ScratchDir dir_;
  ScratchDir side_;
};

// A file-size limit makes a copy fail as any write error does: one line,
// status 1, and nothing left but what was there.
TEST_F(PickWriteTest, AFileSizeLimitIsAWriteError) {
  struct Case {
    bool old_series;
    std::string options;
    std::string says;
  };
  const Case cases[] = {
      {false, "--copy", "; no series file left\n"},
      {true, "-f --copy", "; the old series is kept as it was\n"},
  };
  for (const Case& c : cases) {
    if (c.old_series) write_old_series();
    const ChildResult r =
        shell("ulimit -f 100; exec \"$0\" " + c.options + " shots");
    EXPECT_EQ(r.signal, 0) << c.options;
    EXPECT_EQ(r.exit_status, 1) << c.options;
    EXPECT_EQ(r.err, "scantape-pick: cannot write cap001.bmp: File too large" +
                         c.says);
    if (c.old_series)
      expect_old_series();
    else
      EXPECT_EQ(written(), std::vector<std::string>{});
  }
}

// Exit status 1 means that no series file was written: a report that
// cannot be written on standard output keeps the series from being put in
// place.
TEST_F(PickWriteTest, StandardOutputThatCannotBeWrittenPutsNothingInPlace) {
  ChildResult r = shell("exec \"$0\" shots >/dev/full");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("cannot write the report on standard output"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(written(), std::vector<std::string>{});

  write_old_series();
  r = shell("exec \"$0\" -f shots >/dev/full");
  EXPECT_EQ(r.exit_status, 1);
  expect_old_series();
}

// With -f the old series goes whole, frames above the new highest too:
// scantape asked for more frames never reads old ones after the new.
TEST_F(PickWriteTest, ForceLeavesNoOldFrameAboveTheNewHighest) {
  write_old_series();
  for (unsigned n : {4u, 9u})
    ASSERT_TRUE(write_file(dir_.file(numbered_name("cap", n, 3)), {1, 2}));
  ASSERT_TRUE(write_file(dir_.file("cap.bmp"), {7}));
  const ChildResult r = pick({"-f", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> expected = series();
  expected.insert(expected.begin(), "cap.bmp");
  EXPECT_EQ(written(), expected);
  EXPECT_TRUE(fs::equivalent(dir_.file("cap001.bmp"),
                             dir_.file(numbered_name("shots/shot", 1, 5))));
}

// The longest file name there is is a valid series name.
TEST_F(PickWriteTest, TheLongestSeriesNamesAreWritten) {
  const ChildResult r = pick({"-o", "c", "-d", "250", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> names = written();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "c" + std::string(249, '0') + "1.bmp");
  EXPECT_EQ(names[0].size(), 255u);
}

// A run of scantape-pick held by strace at the |when|-th call of one of
// |calls| (and, with |and_later|, at every later one of every thread), to
// be met at that moment; its standard error in |side|'s file "err".
class HeldPick : public HeldRun {
 public:
  HeldPick(const ScratchDir& side, const std::string& working_dir,
           const std::string& calls, int when,
           const std::vector<std::string>& arguments, bool and_later = false)
      : HeldRun(SCANTAPE_PICK_PROGRAM, working_dir, calls, when, arguments,
                and_later, side.file("pid"), side.file("err")) {}
};

// Waits until |reached| holds, for a few seconds at most.
template <typename Test>
bool wait_for(Test reached) {
  for (int i = 0; i < 400; ++i) {
    if (reached()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The file number of |path|, 0 when it is not there.
ino_t file_number(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The moments of a -f run over an old series at which a signal is sent:
// while the new files are made (the first is there), and while the old ones
// give way to the new (old frame 1 has gone, or been replaced).
struct Moment {
  const char* name;
  const char* calls;
  // The call held: the one after the first of the moment.
  int when;
  bool making;
  bool reached(const PickWriteTest& test, ino_t first) const {
    if (!making) return file_number(test.path("cap001.bmp")) != first;
    for (const std::string& name : test.written())
      if (ends_with(name, ".part")) return true;
    return false;
  }
};
const Moment kMoments[] = {
    {"making the new files", "link,linkat", 2, true},
    // The first rename puts the record of the old files' names in place,
    // the second moves old frame 1 aside.
    {"putting the new series in place", "rename,renameat,renameat2", 3, false},
};

// SIGINT, SIGTERM or SIGHUP at any moment: the old series is left as it
// was and nothing else, and scantape-pick ends by the signal.
TEST_F(PickWriteTest, AStopSignalLeavesTheOldSeriesAsItWas) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  for (const Moment& moment : kMoments) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(moment.name) + ", signal " +
                   std::to_string(signal_number));
      write_old_series();
      const ino_t first = file_number(dir_.file("cap001.bmp"));
      HeldPick run(side_, dir_.path(), moment.calls, moment.when,
                   {"-f", "shots"});
      const pid_t pick_pid = run.program();
      ASSERT_GT(pick_pid, 0);
      // The first call is done: a new file is made, or the old frame 1
      // has given way.
      ASSERT_TRUE(wait_for([&] { return moment.reached(*this, first); }));
      kill(pick_pid, signal_number);
      int status = 0;
      EXPECT_EQ(run.wait(status), signal_number) << "status " << status;
      expect_old_series();
      fs::remove(side_.file("pid"));
    }
  }
}

// The moments of a -f run of three new frames over an old series of three
// at which it is killed: the |when|-th of |calls| is held, those before it
// are done. The renames are: the record of the old files' names, old frames
// 1 to 3 aside, the record that every old file is aside, new frames 3 to 1
// in place. The next run's line on standard error says what it mended.
struct KillMoment {
  const char* name;
  const char* calls;
  int when;
  // The series names hold the new series, whole, once the run is killed.
  bool new_series_whole;
  const char* next_says;
};
const KillMoment kKillMoments[] = {
    {"making the new files", "link,linkat", 2, false,
     "removed 1 temporary file left by an earlier run that was killed"},
    {"moving old frame 1 aside", "rename,renameat,renameat2", 2, false,
     "removed 4 temporary files left by an earlier run that was killed"},
    {"moving old frame 2 aside", "rename,renameat,renameat2", 3, false,
     "put back 1 old series file that an earlier run that was killed had "
     "moved aside, and removed 4 temporary files it left"},
    {"with every old file aside", "rename,renameat,renameat2", 6, false,
     "put back 3 old series files that an earlier run that was killed had "
     "moved aside, and removed 5 temporary files it left"},
    {"putting new frame 2 in place", "rename,renameat,renameat2", 7, false,
     "put back 3 old series files that an earlier run that was killed had "
     "moved aside, and removed 5 temporary files it left"},
    {"putting new frame 1 in place", "rename,renameat,renameat2", 8, false,
     "put back 3 old series files that an earlier run that was killed had "
     "moved aside, and removed 5 temporary files it left"},
    {"removing the second old file", "unlink,unlinkat", 2, true,
     "removed 4 temporary files left by an earlier run that was killed"},
};

class PickKillTest : public PickWriteTest {
 public:
  // Runs "scantape-pick -f shots" over the old series, killed by SIGKILL
  // at |moment|.
  void kill_at(const KillMoment& moment) {
    for (const std::string& name : written()) fs::remove(dir_.file(name));
    write_old_series();
    HeldPick run(side_, dir_.path(), moment.calls, moment.when,
                 {"-f", "shots"});
    const pid_t pick_pid = run.program();
    ASSERT_GT(pick_pid, 0);
    // The call before the held one is done once a temporary file is there
    // and, for a rename or removal, once its name has changed.
    ASSERT_TRUE(wait_for([&] {
      unsigned temporaries = 0;
      for (const std::string& name : written())
        if (name.rfind(".scantape-pick-", 0) == 0 && !ends_with(name, ".lock"))
          ++temporaries;
      return temporaries != 0 && calls_done(moment.calls) >= moment.when - 1;
    }));
    kill(pick_pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(run.wait(status), SIGKILL);
    fs::remove(side_.file("pid"));
  }

  // How many of |calls| the killed run has made, as the working directory
  // shows: links are the new files under temporary names; renames the
  // records, the old files aside and the new files in place; removals the
  // old files gone once the new series is in place.
  int calls_done(const std::string& calls) const {
    int temporaries = 0, olds = 0, records = 0, placed = 0;
    for (const std::string& name : written()) {
      temporaries += ends_with(name, ".part");
      olds += ends_with(name, ".old");
      records += ends_with(name, ".aside") || ends_with(name, ".placing");
    }
    for (unsigned n = 1; n <= 3; ++n) {
      std::error_code error;
      placed +=
          fs::equivalent(dir_.file(numbered_name("cap", n, 3)),
                         dir_.file(numbered_name("shots/shot", n, 5)), error);
    }
    if (calls.rfind("link", 0) == 0) return temporaries;
    if (calls.rfind("rename", 0) == 0) return olds + records + placed;
    return placed == 3 ? 3 - olds : 0;
  }

  void expect_new_series() {
    EXPECT_EQ(written(), series());
    for (unsigned n = 1; n <= 3; ++n)
      EXPECT_TRUE(fs::equivalent(dir_.file(numbered_name("cap", n, 3)),
                                 dir_.file(numbered_name("shots/shot", n, 5))))
          << n;
  }
};

// SIGKILL at any moment leaves no frame 1 beside frames of another series.
// The next run of the series gives the old series back, whole, unless the
// new one was whole, and removes the temporary files, saying so in one
// line: a next run that then fails (its report cannot be written) leaves
// that series, and a next run that succeeds writes the new one.
TEST_F(PickKillTest, AfterSIGKILLTheNextRunPutsTheOldSeriesBack) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  for (const KillMoment& moment : kKillMoments) {
    SCOPED_TRACE(moment.name);
    kill_at(moment);
    // Frame 1 is the old one with the old frames, the new one with the new
    // frames, or there is none.
    const std::string first = dir_.file("cap001.bmp");
    if (moment.new_series_whole)
      EXPECT_TRUE(fs::equivalent(first, dir_.file("shots/shot00001.bmp")));
    else
      EXPECT_TRUE(!fs::exists(first) || (file("cap001.bmp") == old_bytes(1) &&
                                         file("cap002.bmp") == old_bytes(2) &&
                                         file("cap003.bmp") == old_bytes(3)));
    unsigned left = 0;
    for (const std::string& name : written())
      if (!ends_with(name, ".lock") && !ends_with(name, ".bmp")) ++left;
    EXPECT_GT(left, 0u);

    ChildResult r = shell("exec \"$0\" -f shots >/dev/full");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              std::string("scantape-pick: ") + moment.next_says + "\n");
    if (moment.new_series_whole)
      expect_new_series();
    else
      expect_old_series();

    kill_at(moment);
    r = pick({"-f", "shots"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, std::string("scantape-pick: ") + moment.next_says + "\n");
    expect_new_series();
  }
}

// Where the next run cannot be certain what the series names hold, or
// where an old file came from, it removes nothing, keeps the old files
// aside, says where, and writes nothing.
TEST_F(PickKillTest, AfterSIGKILLAnythingUncertainKeepsTheOldFilesAside) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  struct Case {
    const char* name;
    const KillMoment& moment;
    // What the user did before the next run.
    void (*change)(PickKillTest&);
    const char* says;
  };
  const Case cases[] = {
      {"a file of the user's where a new frame was", kKillMoments[4],
       [](PickKillTest& t) {
         fs::remove(t.path("cap003.bmp"));
         ASSERT_TRUE(write_file(t.path("cap003.bmp"), {4, 5, 6}));
       },
       "cap003.bmp is not the file that run put there"},
      {"a file of the user's where an old frame was", kKillMoments[2],
       [](PickKillTest& t) {
         ASSERT_TRUE(write_file(t.path("cap001.bmp"), {4, 5, 6}));
       },
       "cap001.bmp is there again"},
      {"the record of the old names gone", kKillMoments[3],
       [](PickKillTest& t) {
         for (const std::string& name : t.written())
           if (ends_with(name, ".aside")) fs::remove(t.path(name));
       },
       "no record says where "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kill_at(c.moment);
    c.change(*this);
    std::vector<std::string> before = written();
    std::vector<Bytes> bytes;
    for (const std::string& name : before)
      if (!ends_with(name, ".lock")) bytes.push_back(file(name));
    const ChildResult r = pick({"-f", "shots"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("scantape-pick: an earlier run that was killed "
                          "moved old series files aside, and ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": they are kept as ./.scantape-pick-"),
              std::string::npos)
        << r.err;
    // Nothing changed, but for the lock file.
    std::vector<std::string> after = written();
    before.erase(std::remove_if(before.begin(), before.end(),
                                [](const std::string& n) {
                                  return ends_with(n, ".lock");
                                }),
                 before.end());
    EXPECT_EQ(after, before);
    std::vector<Bytes> now;
    for (const std::string& name : after) now.push_back(file(name));
    EXPECT_EQ(now, bytes);
    // The old files are all there, aside or at their names.
    for (unsigned n = 1; n <= 3; ++n)
      EXPECT_NE(std::find(now.begin(), now.end(), old_bytes(n)), now.end())
          << n;
  }
}

// A run killed while it puts a killed run's old files back leaves them for
// the next, which puts the rest back.
TEST_F(PickKillTest, ARunKilledWhileItPutsTheOldSeriesBackLeavesItToTheNext) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  // Killed with new frames 3 and 2 in place.
  kill_at(kKillMoments[5]);
  {
    // The next run removes them, puts old frame 3 back, and is killed
    // putting old frame 2 back.
    HeldPick run(side_, dir_.path(), "rename,renameat,renameat2", 2,
                 {"-f", "shots"});
    const pid_t pick_pid = run.program();
    ASSERT_GT(pick_pid, 0);
    ASSERT_TRUE(wait_for([&] {
      Bytes bytes;
      return read_file(path("cap003.bmp"), bytes) && bytes == old_bytes(3);
    }));
    kill(pick_pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(run.wait(status), SIGKILL);
    fs::remove(side_.file("pid"));
  }
  EXPECT_FALSE(fs::exists(path("cap002.bmp")));
  const ChildResult r = shell("exec \"$0\" -f shots >/dev/full");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "scantape-pick: put back 2 old series files that an earlier run "
            "that was killed had moved aside, and removed 2 temporary files it "
            "left\n");
  expect_old_series();
}

// Without -f the old series comes back all the same, and nothing replaces
// it.
TEST_F(PickKillTest, WithoutForceTheOldSeriesComesBackAndIsKept) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  // Killed with every old file aside and no new one in place.
  kill_at(kKillMoments[3]);
  EXPECT_FALSE(fs::exists(path("cap001.bmp")));
  const ChildResult r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "scantape-pick: put back 3 old series files that an earlier run "
            "that was killed had moved aside, and removed 5 temporary files it "
            "left\nscantape-pick: the old series is back under its names; give "
            "-f to replace it; no series file left\n");
  expect_old_series();
}

// A second run of the series while one writes it is told that the series
// is in use, and changes nothing; the first one writes the series.
TEST_F(PickWriteTest, ASecondRunOfTheSeriesIsToldItIsInUse) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  HeldPick run(side_, dir_.path(), "link,linkat", 2, {"shots"});
  ASSERT_GT(run.program(), 0);
  ASSERT_TRUE(wait_for([&] { return kMoments[0].reached(*this, 0); }));
  const ChildResult second = pick({"-f", "shots"});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err,
            "scantape-pick: the series cap001.bmp is in use by another run of "
            "scantape-pick; nothing written\n");
  int status = -1;
  EXPECT_EQ(run.wait(status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(written(), series());
  for (unsigned n = 1; n <= 3; ++n)
    EXPECT_TRUE(fs::equivalent(dir_.file(numbered_name("cap", n, 3)),
                               dir_.file(numbered_name("shots/shot", n, 5))));
}

// A stop signal while the shots are judged ends the run at the next shot,
// by that signal, with nothing written: it does not judge the rest first.
// Every shot from the twentieth on is held 1.5 s as it is opened, so judging
// them all would take minutes.
TEST_F(PickWriteTest, AStopSignalWhileJudgingEndsTheRunAtTheNextShot) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  fs::remove_all(dir_.file("shots"));
  fs::create_directory(dir_.file("shots"));
  RecordingPlan plan;
  plan.shots_per_frame = 20;
  plan.transition_rows = {};
  ASSERT_GT(
      paint_recording(random_bytes(5 * 120, 8), dir_.file("shots/shot"), plan),
      80);
  HeldPick run(side_, dir_.path(), "openat", 20, {"-j", "1", "shots"}, true);
  const pid_t pick_pid = run.program();
  ASSERT_GT(pick_pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sent = std::chrono::steady_clock::now();
  kill(pick_pid, SIGINT);
  int status = 0;
  EXPECT_EQ(run.wait(status), SIGINT) << "status " << status;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
  EXPECT_TRUE(written().empty());
}

}  // namespace
