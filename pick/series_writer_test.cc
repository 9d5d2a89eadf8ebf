#include "pick/series_writer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pick/platform.h"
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

}  // namespace
