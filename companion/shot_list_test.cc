#include "companion/shot_list.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

TEST(NameOrderTest, NumbersCompareByValueTextByBytes) {
  const std::vector<std::string> sorted = {
      "a",         "a1",       "a2.bmp",   "a9.bmp",    "a10.bmp",
      "a010b.bmp", "a10b.bmp", "a011.bmp", "b",         "shot9x",
      "shot00010", "shot10x",  "x/s2.bmp", "x/s12.bmp", "xy"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_FALSE(name_order_less(sorted[i], sorted[i])) << sorted[i];
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      EXPECT_TRUE(name_order_less(sorted[i], sorted[j]))
          << sorted[i] << " < " << sorted[j];
      EXPECT_FALSE(name_order_less(sorted[j], sorted[i]))
          << sorted[j] << " < " << sorted[i];
    }
  }
}

// A directory gives its pictures: .bmp, and .png, .jpg, .jpeg as well.
TEST(ShotListTest, TakesTheBmpFilesOfADirectoryNotRecursively) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string shots = dir.file("shots");
  fs::create_directories(shots + "/inner");
  fs::create_directories(shots + "/folder.bmp");
  for (const char* name : {"s10.bmp", "s9.bmp", "S11.BMP", "notes.txt",
                           "s12.bmp.png", "inner/s1.bmp"})
    ASSERT_TRUE(write_file(shots + "/" + name, {1}));
  ASSERT_TRUE(write_file(dir.file("other.png"), {1}));

  // The directory's entries are named as the system joins paths.
  const auto entry = [&](const char* name) {
    return (fs::path(shots) / name).string();
  };
  const ShotList list =
      list_shots({shots, dir.file("other.png"), dir.file("gone.bmp"),
                  shots + "/s9.bmp", shots + "//./s10.bmp"});
  EXPECT_EQ(list.shots,
            (std::vector<std::string>{
                dir.file("gone.bmp"), dir.file("other.png"), entry("S11.BMP"),
                entry("s9.bmp"), entry("s10.bmp"), entry("s12.bmp.png")}));
  EXPECT_TRUE(list.faults.empty());
}

// One file is one shot: names that reach a file already listed, through a
// symbolic link to its folder or as a hard link, are left out and counted;
// the first name in name order stays. Files with equal bytes stay apart.
TEST(ShotListTest, AFileReachedByManyNamesIsOneShot) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string shots = dir.file("shots");
  fs::create_directories(shots);
  ASSERT_TRUE(write_file(shots + "/x.bmp", {1}));
  ASSERT_TRUE(write_file(shots + "/y.bmp", {1}));
  fs::create_hard_link(shots + "/x.bmp", shots + "/old1.bmp");
  const auto entry = [&](const char* name) {
    return (fs::path(shots) / name).string();
  };
  const ShotList plain = list_shots({shots});
  EXPECT_EQ(plain.shots,
            (std::vector<std::string>{entry("old1.bmp"), entry("y.bmp")}));
  EXPECT_EQ(plain.same_file, 1u);

  std::error_code error;
  fs::create_directory_symlink(shots, dir.file("alias"), error);
  if (error)
    GTEST_SKIP() << "no symbolic link to a directory: " << error.message();
  const ShotList list =
      list_shots({dir.file("alias"), shots, shots + "/./y.bmp"});
  EXPECT_EQ(list.shots, (std::vector<std::string>{
                            (fs::path(dir.file("alias")) / "old1.bmp").string(),
                            (fs::path(dir.file("alias")) / "y.bmp").string()}));
  // alias/x.bmp, the three names in shots, and shots/./y.bmp.
  EXPECT_EQ(list.same_file, 5u);
}

// The paths first, each spelling once, then the files: a key given for a
// shot (as opening it told) is taken instead of looking its name up, and a
// name with none is looked up; a name that cannot be looked at is no other
// shot's file.
TEST(ShotListTest, SameFilesByTheKeysGivenOrLookedUp) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string shots = dir.file("shots");
  fs::create_directories(shots);
  ASSERT_TRUE(write_file(shots + "/x.bmp", {1}));
  ASSERT_TRUE(write_file(shots + "/y.bmp", {1}));
  fs::create_hard_link(shots + "/x.bmp", shots + "/old1.bmp");
  const ShotList paths = list_shot_paths({shots, shots + "//y.bmp"});
  const auto entry = [&](const char* name) {
    return (fs::path(shots) / name).string();
  };
  // The hard link stays among the paths; y.bmp spelt twice does not.
  ASSERT_EQ(paths.shots,
            (std::vector<std::string>{entry("old1.bmp"), entry("x.bmp"),
                                      entry("y.bmp")}));
  EXPECT_EQ(paths.same_file, 1u);
  FileKey x, y;
  ASSERT_TRUE(file_key(entry("x.bmp"), x));
  ASSERT_TRUE(file_key(entry("y.bmp"), y));
  EXPECT_EQ(same_files(paths.shots, {}, {}),
            (std::vector<bool>{false, true, false}));
  // Keys given win over the names: here they say y.bmp is old1.bmp's file
  // and x.bmp another.
  EXPECT_EQ(same_files(paths.shots, {y, x, y}, {true, true, true}),
            (std::vector<bool>{false, false, true}));
  // Only old1.bmp's given: the others are looked up.
  EXPECT_EQ(same_files(paths.shots, {x, {}, {}}, {true, false, false}),
            (std::vector<bool>{false, true, false}));
  // Names that cannot be looked at are each their own shot.
  EXPECT_EQ(same_files({dir.file("gone.bmp"), dir.file("gone.bmp")}, {}, {}),
            (std::vector<bool>{false, false}));
}

TEST(ShotListTest, BmpExtensionInAnyCase) {
  for (const char* yes : {"a.bmp", ".bmp", "x/A.BMP", "b.Bmp"})
    EXPECT_TRUE(has_bmp_extension(yes)) << yes;
  for (const char* no : {"a.bmp.png", "bmp", "a_bmp", "a.bm", ""})
    EXPECT_FALSE(has_bmp_extension(no)) << no;
}

TEST(ShotListTest, PictureExtensionsInAnyCase) {
  for (const char* yes :
       {"a.bmp", "a.PNG", "b.Jpg", "c.jpeg", "x/d.JPEG", ".png", "e.bmp.jpg"})
    EXPECT_TRUE(has_picture_extension(yes)) << yes;
  for (const char* no :
       {"a.gif", "a.png.txt", "jpeg", "a_jpg", "a.jpe", "a.tif", ""})
    EXPECT_FALSE(has_picture_extension(no)) << no;
}

TEST(ShotListTest, AFolderOfMixedCasePicturesGivesThemAllInNameOrder) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string shots = dir.file("mixed");
  fs::create_directories(shots + "/deeper.PNG");
  for (const char* name : {"f3.JPEG", "f1.png", "f10.Jpg", "f2.BMP", "f4.jpeg",
                           "f5.gif", "f6.Png.txt", "f7.tiff"})
    ASSERT_TRUE(write_file(shots + "/" + name, {1}));
  const auto entry = [&](const char* name) {
    return (fs::path(shots) / name).string();
  };
  EXPECT_EQ(list_shots({shots}).shots,
            (std::vector<std::string>{entry("f1.png"), entry("f2.BMP"),
                                      entry("f3.JPEG"), entry("f4.jpeg"),
                                      entry("f10.Jpg")}));
}

// A folder gives its recordings, named as has_video_extension() names them
// in any case, beside its pictures in one name order; a file with no known
// extension, a recording's partial download, and a folder named as a
// recording are left out.
TEST(ShotListTest, AFolderGivesItsRecordingsBesidePicturesInNameOrder) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  const std::string take = dir.file("take");
  fs::create_directories(take + "/old.mkv");
  for (const char* name :
       {"t10.mkv", "t2.MP4", "t1.bmp", "t3.Avi", "t4.mov", "t5.NUT", "t6.webm",
        "t7.m4v", "t8.TS", "t9.jpg", "t11.mkv.part", "t12", "t13.flv",
        "t14.mkv.txt", "README"})
    ASSERT_TRUE(write_file(take + "/" + name, {1}));
  const auto entry = [&](const char* name) {
    return (fs::path(take) / name).string();
  };
  const ShotList list = list_shots({take, dir.file("named.flv")});
  EXPECT_EQ(
      list.shots,
      (std::vector<std::string>{
          dir.file("named.flv"), entry("t1.bmp"), entry("t2.MP4"),
          entry("t3.Avi"), entry("t4.mov"), entry("t5.NUT"), entry("t6.webm"),
          entry("t7.m4v"), entry("t8.TS"), entry("t9.jpg"), entry("t10.mkv")}));
  EXPECT_TRUE(list.faults.empty());
}

}  // namespace
