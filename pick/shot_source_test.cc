/*
 * Checks how shots stored as BMP, PNG, JPEG or a ready capture are sized, judged and turned into
 * capture bytes. A screen with a known payload is painted, saved to a scratch directory and looked
 * at; the resulting look then steers the judging or the capture making, as both need its form and
 * size. The grid's geometry is handed over from the painting, so no grid search takes part and a
 * failure points at reading or judging. Within a test the cases share one set of buffers and one
 * budget, so whatever one case leaves behind is there when the next one runs.
 */
#include "pick/shot_source.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_reader.h"
#include "capture/frame_decoder.h"
#include "companion/grid_text.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// The frame number painted into the PAL screens. The capture test paints 2 instead, so its verdict
// cannot pass on a 9 left over from elsewhere.
constexpr std::uint8_t kFrame = 9;

// A rendered picture with the two things needed to check it: the geometry that finds its cells and
// the payload they should give.
struct Painted {
  SimulatedFrame frame;
  GridGeometry geometry;
  std::vector<std::uint8_t> payload;
};

// Frame 9 as a PAL grabber records it: 720 x 576, the screen's cells
// within a border.
Painted pal_frame() {
  Painted p;
  p.payload = random_bytes(120, 3);
  // The screen ends at 72 + 576 = 648 of 720 columns and 60 + 456 = 516 of 576 rows, which leaves
  // equal borders of 72 columns and 60 rows on opposite sides.
  const ScreenPlacement placement{72, 60, 576, 456};
  // Built from the same placement as the rendering below. Change one without the other and the
  // judged cells no longer lie on the painted ones.
  p.geometry = rectangle_geometry(
      {placement.left, placement.top, placement.width, placement.height});
  p.frame = render_screen(frame_screen(p.payload.data(), kFrame), 720, 576,
                          placement, Resampling::kBilinear);
  return p;
}

// What a judging thread would hold: reusable buffers and the budget that limits whole pictures in
// memory.
struct Source {
  SourceBuffers buffers;
  PictureBudget budget{kPictureBudgetBytes};
};

TEST(ShotSourceTest, EachKindOfPictureIsReachedItsOwnWayAndJudgedAlike) {
  ScratchDir dir;
  const Painted p = pal_frame();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ShotForm form;
  };
  const Case cases[] = {
      {"shot.bmp", bmp_file(p.frame, BmpStyle{}), ShotForm::kPlainBmp},
      {"shot32.bmp", bmp_file(p.frame, BmpStyle{32, true, true}),
       ShotForm::kPlainBmp},
      {"shot.png", png_file(p.frame), ShotForm::kPicture},
      {"shot.jpg", jpeg_file(p.frame, 92), ShotForm::kPicture},
  };
  auto source = std::make_unique<Source>();
  for (const Case& c : cases) {
    // An encoder that produced nothing would otherwise show up later as a puzzling wrong form,
    // since an empty file is refused as not a capture.
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    const std::string name = dir.file(c.name);
    ASSERT_TRUE(write_file(name, c.bytes));
    // Needed by the call but not checked: looking gives a verdict for captures, and these pictures
    // are merely sized.
    ShotVerdict first;
    const ShotLook look =
        look_at_shot(name, source->buffers, source->budget, first);
    EXPECT_EQ(look.form, c.form) << c.name << ": " << look.reason;
    EXPECT_EQ(look.width, 720) << c.name;
    EXPECT_EQ(look.height, 576) << c.name;
    const ShotVerdict verdict =
        judge_shot_at(name, look, p.geometry, source->buffers, source->budget);
    EXPECT_EQ(verdict.kind, ShotKind::kCounts) << c.name << verdict.reason;
    EXPECT_EQ(verdict.frame, kFrame) << c.name;
    // The judgement leaves its decoded payload in the shared buffers, so it is compared here,
    // before the judging at the shifted grid uses them again.
    EXPECT_TRUE(std::equal(p.payload.begin(), p.payload.end(),
                           source->buffers.shot.judgement.payload.begin()))
        << c.name;
    // A grid a whole cell off does not decode.
    GridGeometry off = p.geometry;
    off.bx += off.ax * kCanonicalCellWidth;
    EXPECT_EQ(
        judge_shot_at(name, look, off, source->buffers, source->budget).kind,
        ShotKind::kDoesNotDecode)
        << c.name;
  }
  // Checked after judgements that counted and ones that did not decode, so room kept on either
  // path would show here.
  EXPECT_EQ(source->budget.held, 0u) << "every picture's room given back";
}

// The first look sizes exactly the shots whose size its one read of the
// header tells, as look_at_shot() sizes them: plain BMPs of other sizes,
// whole or cut short; a PNG, a JPEG, another BMP layout and a capture are
// left to look_at_shot().
TEST(ShotSourceTest, TheFirstLookSizesAsLookingAtTheShotDoes) {
  ScratchDir dir;
  const Painted p = pal_frame();
  std::vector<std::uint8_t> cut = bmp_file(p.frame, BmpStyle{});
  // Takes the bytes from the end of the pixels and leaves the header whole, so the size can still
  // be told although the file is short.
  cut.resize(cut.size() - 100);
  std::vector<std::uint8_t> capture =
      capture_bytes(frame_screen(p.payload.data(), kFrame));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool sized;
  };
  const Case cases[] = {
      {"shot.bmp", bmp_file(p.frame, BmpStyle{}), true},
      {"down32.bmp", bmp_file(p.frame, BmpStyle{32, true, false}), true},
      {"cut.bmp", cut, true},
      {"shot.png", png_file(p.frame), false},
      {"shot.jpg", jpeg_file(p.frame, 92), false},
      {"capture.bmp", capture, false},
  };
  auto source = std::make_unique<Source>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.file(c.name);
    ASSERT_TRUE(write_file(name, c.bytes));
    ShotVerdict verdict;
    const ShotLook looked =
        look_at_shot(name, source->buffers, source->budget, verdict);
    ShotLook first;
    // Runs on the same buffers as the full look. That look was returned by value, so its result
    // stays put for the comparison.
    const FirstLook seen = first_look(name, source->buffers.shot);
    ASSERT_EQ(c.sized, look_from_first(seen, first));
    // Where the first look declines, its output carries no promise and is not compared.
    if (!c.sized) continue;
    EXPECT_EQ(looked.form, first.form);
    EXPECT_EQ(looked.width, first.width);
    EXPECT_EQ(looked.height, first.height);
    // For the cut file this compares the explanation too, so both ways must word the refusal
    // alike.
    EXPECT_EQ(looked.reason, first.reason);
  }
}

TEST(ShotSourceTest, ACaptureIsJudgedAsScantapeJudgesItAndJunkSaysWhy) {
  ScratchDir dir;
  const std::vector<std::uint8_t> payload = random_bytes(120, 4);
  const std::string capture = dir.file("cap.bmp");
  ASSERT_TRUE(
      write_file(capture, capture_bytes(frame_screen(payload.data(), 2))));
  auto source = std::make_unique<Source>();
  ShotVerdict verdict;
  // For a capture the look is also the judgement: the verdict is filled here, without a call to
  // judge_shot_at().
  ShotLook look =
      look_at_shot(capture, source->buffers, source->budget, verdict);
  EXPECT_EQ(look.form, ShotForm::kCapture);
  EXPECT_EQ(verdict.kind, ShotKind::kCounts);
  EXPECT_EQ(verdict.frame, 2);

  const Painted p = pal_frame();
  std::vector<std::uint8_t> png = png_file(p.frame);
  // A PNG ends with a 12-byte IEND chunk, so losing 20 bytes also damages the chunk before it,
  // while the header with the size stays intact.
  png.resize(png.size() - 20);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ShotForm form;
    std::string reason;
  };
  std::vector<std::uint8_t> bmp = bmp_file(p.frame, BmpStyle{});
  // Taken before the file is cut, because the expected reason names both the present and the full
  // length.
  const std::size_t bmp_length = bmp.size();
  bmp.resize(1000);
  const Case cases[] = {
      {"empty.png", {}, ShotForm::kNotCapture, "empty"},
      {"cut.bmp", bmp, ShotForm::kNotCapture,
       "cut short: 1000 bytes of " + std::to_string(bmp_length)},
      {"words.bmp",
       {'h', 'e', 'l', 'l', 'o'},
       ShotForm::kNotCapture,
       "not a BMP file"},
  };
  for (const Case& c : cases) {
    const std::string name = dir.file(c.name);
    ASSERT_TRUE(write_file(name, c.bytes));
    look = look_at_shot(name, source->buffers, source->budget, verdict);
    EXPECT_EQ(look.form, c.form) << c.name;
    EXPECT_EQ(look.reason, c.reason) << c.name;
  }
  // A PNG cut short is sized from its header, and refused once read.
  const std::string cut = dir.file("cut.png");
  ASSERT_TRUE(write_file(cut, png));
  look = look_at_shot(cut, source->buffers, source->budget, verdict);
  EXPECT_EQ(look.form, ShotForm::kPicture);
  // The look accepted this file, so the refusal has to come from the judging, which is the first
  // to read it whole.
  verdict =
      judge_shot_at(cut, look, p.geometry, source->buffers, source->budget);
  EXPECT_EQ(verdict.kind, ShotKind::kNotCapture);
  EXPECT_EQ(verdict.reason, "cut short");
}

// A shot's capture is the rectified capture of its whole picture, byte for
// byte, however the shot is stored and whatever the buffer held before: a
// plain BMP's is made from its rows, any other picture's from the picture.
TEST(ShotSourceTest, AShotsCaptureIsTheRectifiedCaptureOfItsWholePicture) {
  ScratchDir dir;
  const Painted p = pal_frame();
  std::vector<std::uint8_t> expected;
  // Made from the picture in memory, never from a file, so one expected result serves every way of
  // storing it.
  rectified_capture(p.frame.view(), p.geometry, expected);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // JPEG is left out: its lossy coding does not give back the same pixels, so byte equality could
  // not be asked of it. The BMP styles vary depth and layout.
  const Case cases[] = {
      {"shot.bmp", bmp_file(p.frame, BmpStyle{})},
      {"down.bmp", bmp_file(p.frame, BmpStyle{24, true, false})},
      {"shot32.bmp", bmp_file(p.frame, BmpStyle{32, false, false})},
      {"masks.bmp", bmp_file(p.frame, BmpStyle{32, true, true})},
      {"shot.png", png_file(p.frame)},
  };
  auto source = std::make_unique<Source>();
  std::array<std::uint8_t, kPayloadBytes> payload;
  std::copy(p.payload.begin(), p.payload.end(), payload.begin());
  for (const Case& c : cases) {
    const std::string name = dir.file(c.name);
    ASSERT_TRUE(write_file(name, c.bytes));
    ShotVerdict first;
    const ShotLook look =
        look_at_shot(name, source->buffers, source->budget, first);
    // shot_capture() takes these two forms, so another form stops the test here with its reason.
    ASSERT_TRUE(look.form == ShotForm::kPlainBmp ||
                look.form == ShotForm::kPicture)
        << c.name << ": " << look.reason;
    // A fresh buffer, and one of a capture's length full of junk.
    for (const std::size_t junk : {std::size_t{0}, kCaptureFileLength}) {
      std::vector<std::uint8_t> bytes(junk, 0xC3);
      Frame frame;
      std::string reason;
      ASSERT_TRUE(shot_capture(name, look, p.geometry, frame, bytes, reason))
          << c.name << ": " << reason;
      // In the junk-filled run a byte that was skipped would still be 0xC3 and differ, unless the
      // capture holds that value there.
      EXPECT_TRUE(bytes == expected) << c.name << " over " << junk;
      // Equality alone would pass if both captures were wrong in the same way; decoding shows that
      // the bytes really carry frame 9.
      EXPECT_TRUE(capture_bytes_decode(bytes, kFrame, payload)) << c.name;
    }
  }
}

}  // namespace
