#include "pick/pick_target.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Options for the shots |shots| with the K7 |k7| ("" for none).
PickOptions options_for(const std::vector<std::string>& shots,
                        const std::string& k7, const std::string& prefix) {
  PickOptions options;
  options.shots = shots;
  options.k7 = k7;
  options.prefix = prefix;
  options.output_given = !prefix.empty();
  if (prefix.empty()) options.prefix = "cap";
  return options;
}

// With only the K7 asked for, the series goes into a hidden folder of its
// own beside the K7 file, which goes with the target; with -o it is the
// user's, named by the options, and no folder is made.
TEST(PickTargetTest, WithOnlyTheK7TheSeriesIsInAFolderThatGoes) {
  ScratchDir dir;
  const std::string shot = dir.file("s1.bmp");
  ASSERT_TRUE(write_file(shot, {1}));
  std::string folder;
  {
    PickTarget target;
    std::ostringstream err;
    ASSERT_TRUE(settle_target(options_for({shot}, dir.file("prog"), ""), {shot},
                              target, err))
        << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(target.k7_file, dir.file("prog") + ".k7");
    EXPECT_FALSE(target.series_shown);
    folder = target.folder.path;
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(folder).filename().string().rfind(".scantape-pick-", 0),
              0u)
        << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(target.prefix, (fs::path(folder) / "cap").string());
    EXPECT_EQ(target.digits, 3u);
    ASSERT_TRUE(write_file(target.prefix + "001.bmp", {2}));
  }
  EXPECT_FALSE(fs::exists(folder)) << "the folder goes with all it holds";

  PickTarget target;
  std::ostringstream err;
  ASSERT_TRUE(
      settle_target(options_for({shot}, dir.file("prog.k7"), dir.file("c")),
                    {shot}, target, err))
      << err.str();
  EXPECT_EQ(target.k7_file, dir.file("prog") + ".k7");
  EXPECT_TRUE(target.series_shown);
  EXPECT_EQ(target.prefix, dir.file("c"));
  EXPECT_EQ(target.folder.path, "");
}

// A refusal that names files comes after the shots that are not there:
// what the user must fix first is named first.
TEST(PickTargetTest, ARefusalComesAfterTheShotsThatAreNotThere) {
  ScratchDir dir;
  const std::string shot = dir.file("s1.bmp");
  const std::string gone = dir.file("gone.bmp");
  ASSERT_TRUE(write_file(shot, {1}));
  ASSERT_TRUE(write_file(dir.file("prog.k7"), {3}));
  ASSERT_TRUE(write_file(dir.file("c001.bmp"), {4}));
  const std::string missing = "scantape-pick: cannot be read: " + gone +
                              " (No such file or directory)\n";
  struct Case {
    PickOptions options;
    std::string says;
  };
  const Case cases[] = {
      {options_for({shot, gone}, dir.file("prog"), ""),
       missing + "scantape-pick: the K7 file " + dir.file("prog.k7") +
           " exists: use -f to replace it; nothing written\n"},
      {options_for({shot, gone}, "", dir.file("c")),
       missing + "scantape-pick: " + dir.file("c001.bmp") +
           " already exists; give -f to replace them\n"},
  };
  for (const Case& c : cases) {
    PickTarget target;
    std::ostringstream err;
    EXPECT_FALSE(settle_target(c.options, c.options.shots, target, err));
    EXPECT_EQ(err.str(), c.says);
    EXPECT_EQ(target.folder.path, "") << "no folder for a refused run";
  }
  // With -f the K7 file and the series are replaced: no refusal.
  PickOptions forced = options_for({shot}, dir.file("prog"), dir.file("c"));
  forced.force = true;
  PickTarget target;
  std::ostringstream err;
  EXPECT_TRUE(settle_target(forced, forced.shots, target, err)) << err.str();
}

}  // namespace
