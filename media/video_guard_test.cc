// The video reader's conversions write only into the buffers they own:
// checked on the guarded heap, which this test program alone links, so
// that the writes of FFmpeg's libraries, which no sanitizer instruments,
// show; and under valgrind where it is installed.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/video_file.h"
#include "tests/support/address_sanitizer.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/guarded_heap.h"
#include "tests/support/scratch_dir.h"

namespace {

// A picture shape and the pixel format it is stored in.
struct Shape {
  int width;
  int height;
  std::string format;
};

std::string shape_name(const Shape& shape) {
  return std::to_string(shape.width) + "x" + std::to_string(shape.height) +
         " " + shape.format;
}

// A luma value that differs from pixel to pixel and from row to row.
std::uint8_t luma(int x, int y) {
  return static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
}

// Writes a one-frame YUV4MPEG2 recording of |shape| ("mono", "420", "422"
// or "444"), its luma from luma() and its chroma plain.
bool write_y4m(const std::string& path, const Shape& shape) {
  int chroma_width = 0;
  int chroma_height = 0;
  if (shape.format == "420") {
    chroma_width = (shape.width + 1) / 2;
    chroma_height = (shape.height + 1) / 2;
  } else if (shape.format == "422") {
    chroma_width = (shape.width + 1) / 2;
    chroma_height = shape.height;
  } else if (shape.format == "444") {
    chroma_width = shape.width;
    chroma_height = shape.height;
  }
  std::string bytes = "YUV4MPEG2 W" + std::to_string(shape.width) + " H" +
                      std::to_string(shape.height) + " F25:1 Ip A1:1 C" +
                      (shape.format == "420" ? "420jpeg" : shape.format) +
                      "\nFRAME\n";
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x)
      bytes.push_back(static_cast<char>(luma(x, y)));
  bytes.append(static_cast<std::size_t>(chroma_width) *
                   static_cast<std::size_t>(chroma_height) * 2,
               static_cast<char>(128));
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// Reads the one frame of |path| every way the reader converts it: whole,
// its fields, and in bands of rows, whole and of a field. Each converted
// picture's guard is checked while it is held, every buffer's when it is
// freed. The whole frame is kept in |whole|.
void convert_every_way(const std::string& path, Frame& whole) {
  const std::int64_t faults_before = guard_faults();
  {
    std::string reason;
    VideoHandle video = open_video(path, reason);
    ASSERT_NE(video, nullptr) << reason;
    VideoFrame frame;
    ASSERT_TRUE(next_video_frame(*video, frame)) << video_last_error(*video);
    EXPECT_TRUE(guard_intact(frame.picture.bgr.data()));
    whole = frame.picture;
    VideoFields fields;
    if (video_fields(*video, fields)) {
      EXPECT_TRUE(guard_intact(fields.top.bgr.data()));
      EXPECT_TRUE(guard_intact(fields.bottom.bgr.data()));
    }
  }
  std::string reason;
  VideoHandle video = open_video(path, reason);
  ASSERT_NE(video, nullptr) << reason;
  DecodedFrame decoded;
  decoded.picture = new_decoded_picture();
  ASSERT_TRUE(next_decoded_frame(*video, decoded));
  {
    VideoConverterHandle converter = new_video_converter();
    const std::vector<std::int32_t> rows = {0, 1, decoded.height / 2,
                                            decoded.height - 1};
    for (const FramePart part :
         {FramePart::kWhole, FramePart::kTopField, FramePart::kBottomField}) {
      Frame out;
      if (convert_decoded_part(*video, *converter, decoded, part, out)) {
        EXPECT_TRUE(guard_intact(out.bgr.data()));
      }
      // Twice: once checked against the whole conversion, once in bands.
      for (int pass = 0; pass < 2; ++pass) {
        if (convert_decoded_rows(*video, *converter, decoded, part, rows,
                                 out)) {
          EXPECT_TRUE(guard_intact(out.bgr.data()));
        }
      }
    }
  }
  decoded.picture.reset();
  video.reset();
  EXPECT_EQ(guard_faults(), faults_before)
      << "a buffer freed with its guard written over";
}

// The guarded heap catches what it is meant to catch.
TEST(VideoGuard, TheGuardedHeapSeesAWritePastABlock) {
  std::vector<std::uint8_t> block(100);
  EXPECT_TRUE(guard_intact(block.data()));
  const std::int64_t before = guard_faults();
  {
    std::vector<std::uint8_t> spoiled(100);
    // One byte past the block's end, as a converter's vector code writes.
    std::uint8_t* volatile start = spoiled.data();
    start[spoiled.size()] = 0;
    EXPECT_FALSE(guard_intact(spoiled.data()));
  }
  EXPECT_EQ(guard_faults(), before + 1);
}

// Every width modulo 64 (so modulo 16 too), even and odd heights, planar
// formats: each conversion stays inside its buffer, and the grey frame's
// rows come out whole, each at its place.
TEST(VideoGuard, ConversionsOfEveryWidthStayInTheirBuffers) {
  ScratchDir dir;
  std::vector<Shape> shapes;
  for (int residue = 0; residue < 64; ++residue)
    for (const int height : {36, 35})
      for (const char* format : {"420", "mono"})
        shapes.push_back({64 + residue, height, format});
  for (const char* format : {"422", "444"})
    for (const int width : {72, 75, 76, 79, 1004})
      shapes.push_back({width, 33, format});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    const std::string path = dir.file("picture.y4m");
    ASSERT_TRUE(write_y4m(path, shape));
    Frame whole;
    convert_every_way(path, whole);
    if (shape.format != "mono") continue;
    ASSERT_EQ(whole.width, shape.width);
    ASSERT_EQ(whole.height, shape.height);
    int wrong = 0;
    for (int y = 0; y < shape.height; ++y)
      for (int x = 0; x < shape.width; ++x)
        for (int c = 0; c < 3; ++c)
          wrong += whole.bgr[(static_cast<std::size_t>(y) *
                                  static_cast<std::size_t>(shape.width) +
                              static_cast<std::size_t>(x)) *
                                 3 +
                             static_cast<std::size_t>(c)] != luma(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// The sizes of real recordings, portrait phone videos among them, in the
// formats encoders and grabbers give: H.264 4:2:0 as a phone writes it,
// and raw packed, semi-planar, deep and full-range pictures.
TEST(VideoGuard, ConversionsOfCommonRecordingsStayInTheirBuffers) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  const int sizes[][2] = {{1080, 1920}, {426, 240},  {360, 288}, {728, 576},
                          {1004, 576},  {1004, 575}, {90, 31},   {94, 50}};
  const char* const raw_formats[] = {"nv12",        "yuyv422",  "rgb24",
                                     "bgr0",        "yuvj420p", "yuv420p10le",
                                     "yuv422p10le", "gray"};
  for (const auto& size : sizes) {
    const std::string dimensions =
        std::to_string(size[0]) + "x" + std::to_string(size[1]);
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", "testsrc=size=" + dimensions + ":rate=25:d=0.04"};
    for (const char* format : raw_formats) {
      arguments.insert(arguments.end(), {"-pix_fmt", format, "-c:v", "rawvideo",
                                         std::string(format) + ".nut"});
    }
    // libx264 4:2:0 takes only even sizes.
    const bool even = size[0] % 2 == 0 && size[1] % 2 == 0;
    if (even)
      arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-c:v",
                                         "libx264", "yuv420p.mp4"});
    std::string error;
    ASSERT_TRUE(run_ffmpeg(dir.path(), arguments, error)) << error;
    std::vector<std::string> files;
    for (const char* format : raw_formats)
      files.push_back(std::string(format) + ".nut");
    if (even) files.push_back("yuv420p.mp4");
    for (const std::string& file : files) {
      SCOPED_TRACE(dimensions + " " + file);
      Frame whole;
      convert_every_way(dir.file(file), whole);
      EXPECT_EQ(whole.width, size[0]);
      EXPECT_EQ(whole.height, size[1]);
    }
  }
}

// valgrind watches every write, FFmpeg's included: reading recordings of
// the widths that once overran, frames and fields, it finds no error.
TEST(VideoGuard, ValgrindFindsNoWriteOutsideABlock) {
  SKIP_UNDER_ADDRESS_SANITIZER("under which valgrind does not run");
  const std::string valgrind = program_on_path("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  REQUIRE_FFMPEG();
  ScratchDir dir;
  for (const char* size : {"1004x576", "426x240"}) {
    SCOPED_TRACE(size);
    std::string error;
    ASSERT_TRUE(
        run_ffmpeg(dir.path(),
                   {"-f", "lavfi", "-i",
                    std::string("testsrc=size=") + size + ":rate=25:d=0.12",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "phone.mp4"},
                   error))
        << error;
    ChildRun run;
    run.program = valgrind;
    run.arguments = {"-q", "--error-exitcode=97", SCANTAPE_VIDEO_WALK,
                     dir.file("phone.mp4")};
    run.timeout_seconds = 240;
    ChildResult result;
    ASSERT_TRUE(run_child(run, result));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "3 0\n");
  }
}

}  // namespace
