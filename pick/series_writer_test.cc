#include "pick/series_writer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_reader.h"
#include "pick/platform.h"
#include "pick/series_journal.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes content(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(directory))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SeriesWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("shots"));
    fs::create_directory(dir_.file("out"));
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(write_file(shot(i), Bytes(10, static_cast<std::uint8_t>(i))));
  }
  std::string shot(int i) const {
    return dir_.file("shots/s" + std::to_string(i) + ".bmp");
  }
  std::vector<std::string> shots() const { return {shot(1), shot(2), shot(3)}; }
  std::string out(const std::string& name) const {
    return dir_.file("out/" + name);
  }
  ScratchDir dir_;
};

TEST_F(SeriesWriterTest, NamesPadTheFrameNumberLikeScantape) {
  EXPECT_EQ(series_name("cap", 3, 7), "cap007.bmp");
  EXPECT_EQ(series_name("d/c", 0, 42), "d/c42.bmp");
  EXPECT_EQ(series_name("c", 1, 255), "c255.bmp");
}

TEST_F(SeriesWriterTest, RefusesASeriesNameThatIsAShotEvenWithForce) {
  // Windows lets only some users make symbolic links; there the alias case
  // is left out.
  std::error_code error;
  fs::create_directory_symlink(dir_.file("shots"), dir_.file("alias"), error);
#ifndef _WIN32
  ASSERT_FALSE(error) << error.message();
#endif
  fs::create_hard_link(shot(2), out("c2.bmp"));
  struct Case {
    std::string prefix;
    unsigned digits;
    const char* says;
  };
  const Case cases[] = {
      // The same name, written another way.
      {dir_.file("shots/s"), 0, "is the shot"},
      {dir_.file("shots/../shots/./s"), 0, "is the shot"},
      {dir_.file("alias/s"), 0, "is the shot"},
      // Another name of the same file.
      {dir_.file("out/c"), 0, "is the same file as the shot"},
      {dir_.file("nowhere/c"), 3, "no directory"},
  };
  for (const Case& c : cases) {
    if (error && c.prefix == dir_.file("alias/s")) continue;
    for (bool force : {false, true}) {
      std::string problem;
      EXPECT_FALSE(
          check_series_names(c.prefix, c.digits, shots(), force, problem))
          << c.prefix;
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
  }
  // A shot named by a relative path is found too.
  const fs::path here = fs::current_path();
  fs::current_path(dir_.path());
  std::string problem;
  EXPECT_FALSE(
      check_series_names("shots/s", 0, {"./shots/s3.bmp"}, true, problem));
  EXPECT_NE(problem.find("is the shot ./shots/s3.bmp"), std::string::npos)
      << problem;
  fs::current_path(here);
}

TEST_F(SeriesWriterTest, AnExistingSeriesFileNeedsForceAndMustNotBeADirectory) {
  std::string problem;
  EXPECT_TRUE(check_series_names(out("c"), 3, shots(), false, problem))
      << problem;
  ASSERT_TRUE(write_file(out("c200.bmp"), {1}));
  EXPECT_FALSE(check_series_names(out("c"), 3, shots(), false, problem));
  EXPECT_EQ(problem,
            out("c200.bmp") + " already exists; give -f to replace them");
  ASSERT_TRUE(write_file(out("c001.bmp"), {1}));
  EXPECT_FALSE(check_series_names(out("c"), 3, shots(), false, problem));
  EXPECT_EQ(problem, out("c001.bmp") +
                         " and 1 more series files already exist; give -f to "
                         "replace them");
  EXPECT_TRUE(check_series_names(out("c"), 3, shots(), true, problem))
      << problem;
  fs::create_directory(out("c002.bmp"));
  EXPECT_FALSE(check_series_names(out("c"), 3, shots(), true, problem));
  EXPECT_EQ(problem, "the series name " + out("c002.bmp") + " is a directory");
}

TEST_F(SeriesWriterTest, LinksOrCopiesAndLeavesNoTemporaryFile) {
  const SeriesWritten links = write_series(
      {{shot(2), out("c1.bmp")}, {shot(1), out("c2.bmp")}}, false, false);
  ASSERT_TRUE(links.ok) << links.problem;
  EXPECT_EQ(links.links, 2u);
  EXPECT_EQ(links.copies, 0u);
  EXPECT_TRUE(fs::equivalent(out("c1.bmp"), shot(2)));
  EXPECT_TRUE(fs::equivalent(out("c2.bmp"), shot(1)));

  const SeriesWritten copies =
      write_series({{shot(3), out("d1.bmp")}}, true, false);
  ASSERT_TRUE(copies.ok) << copies.problem;
  EXPECT_EQ(copies.copies, 1u);
  EXPECT_FALSE(fs::equivalent(out("d1.bmp"), shot(3)));
  EXPECT_EQ(content(out("d1.bmp")), content(shot(3)));
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{"c1.bmp", "c2.bmp", "d1.bmp"}));
}

// Where no hard link can be made, such as on another file system, the
// series file is a copy.
TEST_F(SeriesWriterTest, CopiesWhereALinkCannotBeMade) {
  FileKey here, there;
  if (!file_key(dir_.path(), here) || !file_key("/dev/shm", there) ||
      here.device == there.device)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string name = "/dev/shm/series-writer-test-" +
                           std::to_string(process_number()) + ".bmp";
  const SeriesWritten written = write_series({{shot(2), name}}, false, false);
  ASSERT_TRUE(written.ok) << written.problem;
  EXPECT_EQ(written.links, 0u);
  EXPECT_EQ(written.copies, 1u);
  EXPECT_EQ(content(name), content(shot(2)));
  fs::remove(name);
}

// Replacing a series file that is a link to some other file replaces the
// name only: the other file keeps its bytes.
TEST_F(SeriesWriterTest, ForceReplacesByRenameNeverWritingIntoTheOldFile) {
  ASSERT_TRUE(write_file(dir_.file("keep.bmp"), Bytes(4, 9)));
  fs::create_hard_link(dir_.file("keep.bmp"), out("c1.bmp"));
  for (bool copy : {false, true}) {
    const SeriesWritten written =
        write_series({{shot(1), out("c1.bmp")}}, copy, true);
    ASSERT_TRUE(written.ok) << written.problem;
    EXPECT_EQ(content(out("c1.bmp")), content(shot(1)));
    EXPECT_EQ(content(dir_.file("keep.bmp")), Bytes(4, 9));
  }
  // Without force a file that appeared since the check is not replaced.
  const SeriesWritten refused =
      write_series({{shot(2), out("c1.bmp")}}, false, false);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(content(out("c1.bmp")), content(shot(1)));
  EXPECT_EQ(names_in(dir_.file("out")), std::vector<std::string>{"c1.bmp"});
}

TEST_F(SeriesWriterTest, AFailurePartWayRemovesExactlyWhatThisRunMade) {
  ASSERT_TRUE(write_file(out("c1.bmp"), Bytes(3, 7)));
  ASSERT_TRUE(write_file(out("other.bmp"), Bytes(3, 8)));
  for (bool copy : {false, true}) {
    // The third shot is gone by the time the series is written.
    const SeriesWritten written =
        write_series({{shot(1), out("c1.bmp")},
                      {shot(2), out("c2.bmp")},
                      {dir_.file("shots/gone.bmp"), out("c3.bmp")}},
                     copy, true);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.problem.rfind("cannot write " + out("c3.bmp") + ": ", 0),
              0u)
        << written.problem;
    EXPECT_EQ(names_in(dir_.file("out")),
              (std::vector<std::string>{"c1.bmp", "other.bmp"}));
    EXPECT_EQ(content(out("c1.bmp")), Bytes(3, 7));
  }
}

// A shot that is a symbolic link, even one with a relative target that
// would name another file from the series folder, gives the file it names.
TEST_F(SeriesWriterTest, ASymbolicLinkShotGivesTheFileItNames) {
  std::error_code error;
  fs::create_symlink("s2.bmp", dir_.file("shots/link.bmp"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  // From the series folder the same relative target names another file.
  ASSERT_TRUE(write_file(out("s2.bmp"), Bytes(10, 99)));
  int n = 0;
  for (bool copy : {false, true}) {
    const std::string name = out("c" + std::to_string(++n) + ".bmp");
    const SeriesWritten written =
        write_series({{dir_.file("shots/link.bmp"), name}}, copy, false);
    ASSERT_TRUE(written.ok) << written.problem;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(name))) << name;
    EXPECT_EQ(content(name), content(shot(2))) << name;
  }
}

// The longest name a file system takes is a valid series name: the
// temporary names do not grow with it.
TEST_F(SeriesWriterTest, ASeriesNameOfTheLongestLengthIsWritten) {
  const std::string name = out("c" + std::string(249, '0') + "1.bmp");
  ASSERT_EQ(fs::path(name).filename().string().size(), 255u);
  for (bool copy : {false, true}) {
    const SeriesWritten written = write_series({{shot(1), name}}, copy, true);
    ASSERT_TRUE(written.ok) << written.problem;
    EXPECT_EQ(content(name), content(shot(1)));
  }
  EXPECT_EQ(names_in(dir_.file("out")),
            std::vector<std::string>{fs::path(name).filename().string()});
}

// A copy holds a capture's bytes and no more, however long the shot: a
// sparse shot of many times that size is not read to its end.
TEST_F(SeriesWriterTest, ACopyHoldsTheCaptureBytesOnly) {
  Bytes head(static_cast<std::size_t>(kCaptureFileLength), 0);
  for (std::size_t i = 0; i < head.size(); ++i)
    head[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string big = dir_.file("shots/big.bmp");
  ASSERT_TRUE(write_file(big, head));
  fs::resize_file(big, 64ull << 20);
  const SeriesWritten written =
      write_series({{big, out("c1.bmp")}}, true, false);
  ASSERT_TRUE(written.ok) << written.problem;
  EXPECT_EQ(content(out("c1.bmp")), head);
}

// Old series files that cannot be replaced (immutable) stop the run before
// any old file is lost: the old series stays exactly as it was.
TEST_F(SeriesWriterTest, AFailedReplaceKeepsTheOldSeriesWhole) {
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(write_file(out("c" + std::to_string(i) + ".bmp"),
                           Bytes(5, static_cast<std::uint8_t>(40 + i))));
  const std::string fixed = out("c2.bmp");
  const std::string command = "chattr +i '" + fixed + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  const SeriesWritten written = write_series({{shot(1), out("c1.bmp")},
                                              {shot(2), out("c2.bmp")},
                                              {shot(3), out("c3.bmp")}},
                                             false, true);
  std::system(("chattr -i '" + fixed + "'").c_str());
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.problem.rfind("cannot replace " + fixed + ": ", 0), 0u)
      << written.problem;
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(content(out("c" + std::to_string(i) + ".bmp")),
              Bytes(5, static_cast<std::uint8_t>(40 + i)));
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{"c1.bmp", "c2.bmp", "c3.bmp"}));
}

// With force, old frames above the new highest go with the old series.
TEST_F(SeriesWriterTest, ForceMovesOldFramesAboveTheNewHighestAway) {
  for (int i : {1, 2, 3, 7})
    ASSERT_TRUE(write_file(out("c" + std::to_string(i) + ".bmp"), Bytes(2, 5)));
  const std::vector<std::string> every_name = every_series_name(out("c"), 0);
  ASSERT_EQ(every_name.size(), 255u);
  EXPECT_EQ(every_name[254], out("c255.bmp"));
  const SeriesWritten written =
      write_series({{shot(1), out("c1.bmp")}, {shot(2), out("c2.bmp")}}, false,
                   true, every_name);
  ASSERT_TRUE(written.ok) << written.problem;
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{"c1.bmp", "c2.bmp"}));
  EXPECT_EQ(content(out("c2.bmp")), content(shot(2)));
}

// The series' lock, held by a test as a run holds it around the steps.
struct HeldSeries {
  HeldLock lock;
  bool held = false;
  explicit HeldSeries(const std::string& first) {
    bool in_use = false;
    std::string problem;
    held = take_series_lock(first, lock, in_use, problem);
    EXPECT_TRUE(held) << problem;
  }
  ~HeldSeries() {
    if (held) release_lock(lock);
  }
  // |names| and the lock file beside them, as names_in() lists them.
  std::vector<std::string> beside(std::vector<std::string> names) const {
    names.push_back(fs::path(lock.path).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Once every new file is made, before anything is put in place, the run
// sees what was made and can give the series up: nothing is put in place.
TEST_F(SeriesWriterTest, NothingIsPutInPlaceWhenTheRunGivesUpAfterMaking) {
  ASSERT_TRUE(write_file(out("c1.bmp"), Bytes(3, 7)));
  ASSERT_TRUE(write_file(out("c3.bmp"), Bytes(3, 8)));
  const std::vector<SeriesFile> files = {{shot(1), out("c1.bmp")},
                                         {shot(2), out("c2.bmp")}};
  const HeldSeries held(out("c1.bmp"));
  SeriesWrite write;
  ASSERT_TRUE(make_series(files, false, true, write)) << write.written.problem;
  const unsigned seen = write.written.links + write.written.copies;
  // Both new files are made, none is in place.
  EXPECT_EQ(names_in(dir_.file("out")).size(), 5u);
  EXPECT_EQ(content(out("c1.bmp")), Bytes(3, 7));
  give_up_series(write, "the report could not be written");
  const SeriesWritten& written = write.written;
  EXPECT_FALSE(written.ok);
  EXPECT_FALSE(written.stopped);
  EXPECT_EQ(written.problem, "the report could not be written");
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(names_in(dir_.file("out")), held.beside({"c1.bmp", "c3.bmp"}));
  EXPECT_EQ(content(out("c1.bmp")), Bytes(3, 7));
  // The steps after it do nothing.
  EXPECT_FALSE(
      move_old_series_aside(every_series_name(out("c"), 0), true, write));
  EXPECT_FALSE(put_series_in_place(write));
  EXPECT_EQ(content(out("c1.bmp")), Bytes(3, 7));
}

// A write left between its steps, as when the run ends on an exception, is
// undone when it goes: the old series stands as it was.
TEST_F(SeriesWriterTest, AWriteLeftBetweenItsStepsIsUndone) {
  for (int i : {1, 2, 4})
    ASSERT_TRUE(write_file(out("c" + std::to_string(i) + ".bmp"),
                           Bytes(3, static_cast<std::uint8_t>(i))));
  const std::vector<SeriesFile> files = {{shot(1), out("c1.bmp")},
                                         {shot(2), out("c2.bmp")}};
  const HeldSeries held(out("c1.bmp"));
  {
    SeriesWrite write;
    ASSERT_TRUE(make_series(files, true, true, write));
    ASSERT_TRUE(
        move_old_series_aside(every_series_name(out("c"), 0), true, write));
    // The old files are aside, the new ones not yet in place.
    EXPECT_FALSE(fs::exists(out("c1.bmp")));
    EXPECT_FALSE(fs::exists(out("c4.bmp")));
  }
  for (int i : {1, 2, 4})
    EXPECT_EQ(content(out("c" + std::to_string(i) + ".bmp")),
              Bytes(3, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(names_in(dir_.file("out")),
            held.beside({"c1.bmp", "c2.bmp", "c4.bmp"}));
}

// While one run writes a series, another run of the same series is told
// that it is in use and does nothing; once the first is done the series is
// free again.
TEST_F(SeriesWriterTest, ASecondRunOfTheSameSeriesIsToldItIsInUse) {
  SeriesWritten inner;
  {
    const HeldSeries held(out("c1.bmp"));
    SeriesWrite outer;
    ASSERT_TRUE(make_series({{shot(1), out("c1.bmp")}}, false, false, outer));
    inner = write_series({{shot(3), out("c1.bmp")}}, false, true);
    ASSERT_TRUE(move_old_series_aside({}, false, outer));
    ASSERT_TRUE(put_series_in_place(outer)) << outer.written.problem;
    EXPECT_TRUE(outer.written.ok);
  }
  EXPECT_FALSE(inner.ok);
  EXPECT_TRUE(inner.in_use);
  EXPECT_EQ(inner.problem, "the series " + out("c1.bmp") +
                               " is in use by another run of scantape-pick");
  EXPECT_TRUE(fs::equivalent(out("c1.bmp"), shot(1)));
  // Another series in the same folder is not held.
  {
    const HeldSeries held(out("c2.bmp"));
    SeriesWrite outer;
    ASSERT_TRUE(make_series({{shot(2), out("c2.bmp")}}, false, false, outer));
    inner = write_series({{shot(3), out("d1.bmp")}}, false, false);
    EXPECT_TRUE(move_old_series_aside({}, false, outer) &&
                put_series_in_place(outer));
  }
  EXPECT_TRUE(inner.ok) << inner.problem;
  const SeriesWritten again =
      write_series({{shot(3), out("c1.bmp")}}, false, true);
  EXPECT_TRUE(again.ok) << again.problem;
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{"c1.bmp", "c2.bmp", "d1.bmp"}));
}

// The start of every temporary name of the series whose frame 1 is
// |first|, as a run of it shows while it writes: ".scantape-pick-MARK-".
std::string temporary_start(const std::string& shot, const std::string& first) {
  std::string start;
  const HeldSeries held(first);
  SeriesWrite write;
  EXPECT_TRUE(make_series({{shot, first}}, false, true, write));
  for (const std::string& name :
       names_in(fs::path(first).parent_path().string()))
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
      start = name.substr(
          0, name.find('-', std::string(".scantape-pick-").size()) + 1);
  give_up_series(write, "only looked at");
  return start;
}

// What a killed run left is removed only when it is one of its temporary
// files; an old file whose series name no record gives is kept, and the
// run writes nothing.
TEST_F(SeriesWriterTest, OnlyAKilledRunsTemporaryFilesAreRemoved) {
  const std::string start = temporary_start(shot(1), out("c1.bmp"));
  ASSERT_EQ(start.rfind(".scantape-pick-", 0), 0u) << start;
  // The mark of the series is 16 hexadecimal digits.
  ASSERT_EQ(start.size(), std::string(".scantape-pick-").size() + 17) << start;
  ASSERT_EQ(names_in(dir_.file("out")), std::vector<std::string>{});
  ASSERT_TRUE(write_file(out(start + "99999-0.part"), Bytes(3, 1)));
  ASSERT_TRUE(write_file(out(start + "99999-notes"), Bytes(3, 2)));
  SeriesWritten written = write_series({{shot(1), out("c1.bmp")}}, false, true);
  ASSERT_TRUE(written.ok) << written.problem;
  EXPECT_EQ(written.leftovers_removed, 1u);
  EXPECT_EQ(written.old_files_put_back, 0u);
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{start + "99999-notes", "c1.bmp"}));

  ASSERT_TRUE(write_file(out(start + "99999-1.old"), Bytes(3, 3)));
  written = write_series({{shot(2), out("c1.bmp")}, {shot(3), out("c2.bmp")}},
                         false, true);
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(
      written.problem,
      "an earlier run that was killed moved old series files aside, and "
      "no record says where " +
          start + "99999-1.old came from: they are kept as " +
          (fs::path(dir_.file("out")) / (start + "99999-1.old")).string());
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{start + "99999-1.old",
                                      start + "99999-notes", "c1.bmp"}));
  EXPECT_EQ(content(out(start + "99999-1.old")), Bytes(3, 3));
  EXPECT_TRUE(fs::equivalent(out("c1.bmp"), shot(1)));
}

// The line on standard error says what was done with a killed run's files.
TEST_F(SeriesWriterTest, TheKilledRunNoteSaysWhatWasDone) {
  struct Case {
    unsigned put_back;
    unsigned removed;
    std::string says;
  };
  const Case cases[] = {
      {0, 0, ""},
      {0, 1, "removed 1 temporary file left by an earlier run that was killed"},
      {0, 4,
       "removed 4 temporary files left by an earlier run that was killed"},
      {1, 0,
       "put back 1 old series file that an earlier run that was killed had "
       "moved aside"},
      {3, 1,
       "put back 3 old series files that an earlier run that was killed had "
       "moved aside, and removed 1 temporary file it left"},
  };
  for (const Case& c : cases) {
    SeriesWritten written;
    written.old_files_put_back = c.put_back;
    written.leftovers_removed = c.removed;
    EXPECT_EQ(killed_run_note(written), c.says) << c.put_back << c.removed;
  }
}

}  // namespace

namespace {

// A file made from capture bytes holds exactly them, beside links, under
// the same all-or-nothing rules; bytes that cannot be made fail the run
// with their reason and leave nothing behind.
TEST_F(SeriesWriterTest, CaptureBytesAreWrittenWholeOrTheRunFails) {
  const Bytes made(1000, 0x5A);
  SeriesFile from_bytes{shot(2), out("c2.bmp"), {}};
  from_bytes.capture = [&made](Bytes& bytes, std::string&) {
    bytes = made;
    return true;
  };
  const SeriesWritten written =
      write_series({{shot(1), out("c1.bmp"), {}}, from_bytes}, false, false);
  ASSERT_TRUE(written.ok) << written.problem;
  EXPECT_EQ(written.links, 1u);
  EXPECT_EQ(written.captures, 1u);
  EXPECT_EQ(content(out("c2.bmp")), made);
  EXPECT_EQ(content(shot(2)), Bytes(10, 2)) << "the shot is never written";
  EXPECT_FALSE(fs::equivalent(out("c2.bmp"), shot(2)));

  SeriesFile refused{shot(3), out("d2.bmp"), {}};
  refused.capture = [](Bytes& bytes, std::string& reason) {
    bytes.assign(10, 1);
    reason = "it does not decode";
    return false;
  };
  const SeriesWritten failed =
      write_series({{shot(1), out("d1.bmp"), {}}, refused}, true, false);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.problem,
            "cannot write " + out("d2.bmp") + ": it does not decode");
  EXPECT_EQ(names_in(dir_.file("out")),
            (std::vector<std::string>{"c1.bmp", "c2.bmp"}));
}

// A capture this run made in a file (a recording's, kept as it streamed)
// is linked, not written again, even when copies are asked for; where no
// link can be made (another file system here) it is copied. Either way it
// counts as a capture, and the file it names is left as it was.
TEST_F(SeriesWriterTest, ACaptureTheRunMadeIsLinkedOrCopied) {
  const Bytes kept_bytes(1000, 0x3C);
  const std::string kept = out(".kept");
  ASSERT_TRUE(write_file(kept, kept_bytes));
  FileKey here, there;
  const bool other_file_system = file_key(dir_.path(), here) &&
                                 file_key("/dev/shm", there) &&
                                 here.device != there.device;
  const std::string elsewhere = "/dev/shm/series-writer-test-" +
                                std::to_string(process_number()) + ".keep";
  if (other_file_system) {
    ASSERT_TRUE(write_file(elsewhere, kept_bytes));
  }
  struct Case {
    std::string file;
    bool copy;
    bool linked;
  };
  const Case cases[] = {
      {kept, false, true}, {kept, true, true}, {elsewhere, false, false}};
  int run = 0;
  for (const Case& c : cases) {
    if (c.file == elsewhere && !other_file_system) continue;
    const std::string name = out("k" + std::to_string(++run) + ".bmp");
    SeriesFile file{c.file, name, {}};
    file.made_by_run = true;
    const SeriesWritten written = write_series({file}, c.copy, false);
    ASSERT_TRUE(written.ok) << c.file << ": " << written.problem;
    EXPECT_EQ(written.captures, 1u) << c.file;
    EXPECT_EQ(written.links + written.copies, 0u) << c.file;
    EXPECT_EQ(content(name), kept_bytes) << c.file;
    EXPECT_EQ(fs::equivalent(name, c.file), c.linked) << c.file;
    EXPECT_EQ(content(c.file), kept_bytes);
  }
  if (other_file_system) fs::remove(elsewhere);
  std::vector<std::string> expected = {".kept", "k1.bmp", "k2.bmp"};
  if (other_file_system) expected.push_back("k3.bmp");
  EXPECT_EQ(names_in(dir_.file("out")), expected);
}

}  // namespace
