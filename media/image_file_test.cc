/*
 * Builds BMP, PNG and JPEG files in memory, reads them back through the image reader, and checks
 * the pixels, the announced sizes and the wording of refusals. Small painters make known pictures,
 * the file builders turn them into bytes, and damaging helpers rewrite chosen header fields or
 * insert segments so that one thing at a time is wrong. A table of good files is shared by the
 * tests on layouts, announced sizes, cuts and trailing bytes. Tests that need a real path write
 * into a scratch directory, since reading from a file and reading from memory can take different
 * routes and both must agree.
 */
#include "media/image_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_reader.h"
#include "capture/frame_view.h"
#include "media/bmp_layout.h"
#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with every pixel different from its neighbours, as blue, green,
// red, top row first.
Frame pattern(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts keep each value modulo 256, so wide or tall pictures simply wrap: at x = 40, y =
      // 0 blue is 280, stored as 24.
      frame.bgr.push_back(static_cast<std::uint8_t>(x * 7 + y * 3));
      frame.bgr.push_back(static_cast<std::uint8_t>(x * 5 + 40));
      frame.bgr.push_back(static_cast<std::uint8_t>(y * 11 + x));
    }
  }
  return frame;
}

// Large flat blocks of colour, which JPEG keeps nearly exactly.
Frame blocks(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The squares are 16 pixels wide, a multiple of the 8-pixel blocks JPEG codes, so no coded
      // block mixes the two colours. Pixel (16, 0) gives 1 + 0, odd, the second colour; pixel (16,
      // 16) gives 1 + 1, even, the first again.
      const bool on = ((x / 16) + (y / 16)) % 2 == 0;
      frame.bgr.push_back(on ? 30 : 200);
      frame.bgr.push_back(on ? 210 : 40);
      frame.bgr.push_back(on ? 20 : 120);
    }
  }
  return frame;
}

// Writes the low 16 bits of the value, least significant byte first, as BMP fields are stored.
// Higher bits are dropped, and the vector must already reach past the second byte, because nothing
// here grows it.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Splits the value into two little-endian halves, low half first: 54 becomes 36 00 00 00 in
// hexadecimal. Negative sizes are passed in as their two's complement bits.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A BMP built by hand: |bits| 24 or 32, an info header of |info_bytes| (40,
// 108 or 124), rows bottom-up or top-down. 32-bit pictures of the larger
// headers carry colour masks; their fourth byte is alpha 255.
Bytes bmp_file(const Frame& frame, int bits, std::uint32_t info_bytes,
               bool top_down) {
  const std::size_t pixel_bytes = static_cast<std::size_t>(bits / 8);
  // BMP rows are filled up to a multiple of 4 bytes. A 24-bit row of 13 pixels is 39 bytes, and
  // (39 + 3) / 4 * 4 gives 40, so one fill byte follows the pixels; at 32 bits the rounding
  // changes nothing.
  const std::size_t row = (frame.width * pixel_bytes + 3) / 4 * 4;
  // The file header takes 14 bytes, so the pixels start at byte 54, 122 or 138 for an info header
  // of 40, 108 or 124 bytes.
  const std::uint32_t offset = 14 + info_bytes;
  // Everything starts as zero, so fill bytes and the header fields not set below are zero without
  // further work.
  Bytes b(offset + row * static_cast<std::size_t>(frame.height), 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, offset);
  put32(b, 14, info_bytes);
  put32(b, 18, static_cast<std::uint32_t>(frame.width));
  // A negative height is what marks rows as stored top-down. Height 7 is written as -7, which in
  // the 32-bit field is 0xFFFFFFF9.
  put32(b, 22,
        static_cast<std::uint32_t>(top_down ? -frame.height : frame.height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<std::uint32_t>(bits));
  const bool masks = bits == 32 && info_bytes > 40;
  // Compression 3 says that colour masks describe the pixels, 0 that they are plain. A 24-bit
  // picture stays at 0 even with a larger header, whose mask fields then remain zero.
  put32(b, 30, masks ? 3 : 0);
  put32(b, 34, static_cast<std::uint32_t>(row * frame.height));
  if (masks) {
    // The masks start at byte 54, right after the first 40 bytes of the info header. Read as a
    // little-endian number, a pixel stored blue, green, red, alpha has red in bits 16 to 23, which
    // is why the red mask is 0x00FF0000.
    put32(b, 54, 0x00FF0000);
    put32(b, 58, 0x0000FF00);
    put32(b, 62, 0x000000FF);
    put32(b, 66, 0xFF000000);
  }
  for (int y = 0; y < frame.height; ++y) {
    // Bottom-up files hold the lowest row first: with 7 rows, picture row 0 goes to stored row 6
    // and row 6 to stored row 0.
    const int stored = top_down ? y : frame.height - 1 - y;
    std::uint8_t* out = b.data() + offset + row * stored;
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t* in = frame.view().pixel(x, y);
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      if (bits == 32) out[3] = 255;
      out += pixel_bytes;
    }
  }
  return b;
}

// Callback for stb_image_write, which may hand over a file in several pieces. Each piece is added
// at the end, so the vector behind the context pointer must start empty and outlive the write
// call.
void append(void* context, void* data, int size) {
  auto* bytes = static_cast<Bytes*>(context);
  auto* p = static_cast<std::uint8_t*>(data);
  bytes->insert(bytes->end(), p, p + size);
}

// The picture as stb_image_write takes it: red, green, blue (and alpha).
std::vector<std::uint8_t> rgb(const Frame& frame, int channels) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < frame.bgr.size(); i += 3) {
    out.push_back(frame.bgr[i + 2]);
    out.push_back(frame.bgr[i + 1]);
    out.push_back(frame.bgr[i]);
    // Full opacity, so that dropping the alpha or blending by it leaves the same colour, and the
    // result can be compared exactly with the opaque source.
    if (channels == 4) out.push_back(255);
  }
  return out;
}

// Encodes the frame with 3 or 4 channels. The last argument of the writer is the distance between
// rows, which is width times channels because the converted pixels have no fill bytes. The check
// is an EXPECT since a fatal ASSERT cannot be used in a function that returns a value.
Bytes png_file(const Frame& frame, int channels) {
  Bytes out;
  const auto pixels = rgb(frame, channels);
  EXPECT_NE(0, stbi_write_png_to_func(append, &out, frame.width, frame.height,
                                      channels, pixels.data(),
                                      frame.width * channels));
  return out;
}

// Encodes at quality 100, the highest, to keep the loss small; the result still differs slightly
// from the source, so it has to be compared with a tolerance.
Bytes jpeg_file(const Frame& frame) {
  Bytes out;
  const auto pixels = rgb(frame, 3);
  EXPECT_NE(0, stbi_write_jpg_to_func(append, &out, frame.width, frame.height,
                                      3, pixels.data(), 100));
  return out;
}

// The largest difference of any byte between two pictures of one size.
int most_difference(const Frame& a, const Frame& b) {
  // The loop runs over the first picture's bytes and indexes the second alike, so callers must
  // have checked that both sizes are equal. Bytes are widened to int first, so that 10 against 200
  // gives 190 and not a wrapped value.
  int most = 0;
  for (std::size_t i = 0; i < a.bgr.size(); ++i)
    most = std::max(most, std::abs(int{a.bgr[i]} - int{b.bgr[i]}));
  return most;
}

// One good file with what reading it must give. The name also carries meaning: a test looks for
// "top_down" in it to know whether the announced height has to be negative.
struct FileCase {
  const char* name;
  Bytes bytes;
  ImageKind kind;
  Frame expected;
  // The most any byte may differ from |expected|: 0 but for JPEG.
  int tolerance;
};

std::vector<FileCase> file_cases() {
  // Thirteen pixels make 24-bit rows of 39 bytes plus one fill byte, while 64 pixels make 192
  // bytes and need none, so the BMP cases cover rows with and without filling.
  const Frame odd = pattern(13, 7);
  const Frame wide = pattern(64, 3);
  const Frame squares = blocks(48, 32);
  return {
      {"bmp24_bottom_up_40", bmp_file(odd, 24, 40, false), ImageKind::kBmp, odd,
       0},
      {"bmp24_top_down_40", bmp_file(odd, 24, 40, true), ImageKind::kBmp, odd,
       0},
      {"bmp32_bottom_up_40", bmp_file(odd, 32, 40, false), ImageKind::kBmp, odd,
       0},
      {"bmp32_top_down_108", bmp_file(odd, 32, 108, true), ImageKind::kBmp, odd,
       0},
      {"bmp32_bottom_up_124", bmp_file(wide, 32, 124, false), ImageKind::kBmp,
       wide, 0},
      {"bmp24_top_down_124", bmp_file(wide, 24, 124, true), ImageKind::kBmp,
       wide, 0},
      {"png_rgb", png_file(odd, 3), ImageKind::kPng, odd, 0},
      {"png_rgba", png_file(wide, 4), ImageKind::kPng, wide, 0},
      {"jpeg", jpeg_file(squares), ImageKind::kJpeg, squares, 8},
  };
}

TEST(ImageFile, ReadsEveryLayoutToItsPixels) {
  ScratchDir dir;
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    // The extension is the same for each format, so the kind expected below has to come from the
    // bytes of the file.
    const std::string path = dir.file(std::string(c.name) + ".img");
    ASSERT_TRUE(write_file(path, c.bytes));
    Frame frame;
    ImageRead read;
    ASSERT_TRUE(read_image_file(path, frame, read)) << read.reason;
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.opened);
    EXPECT_EQ("", read.reason);
    EXPECT_EQ(c.kind, read.kind);
    ASSERT_EQ(c.expected.width, frame.width);
    ASSERT_EQ(c.expected.height, frame.height);
    // This has to be fatal: the comparison after it walks both byte vectors by the expected size,
    // and a shorter result would be read past its end.
    ASSERT_EQ(c.expected.bgr.size(), frame.bgr.size());
    EXPECT_LE(most_difference(c.expected, frame), c.tolerance);
    if (c.tolerance == 0) {
      EXPECT_EQ(c.expected.bgr, frame.bgr);
    }

    // The same bytes are decoded again from memory. Even the JPEG must match exactly here, because
    // both results come from the same coded data.
    Frame from_memory;
    ASSERT_TRUE(
        read_image_bytes(c.bytes.data(), c.bytes.size(), from_memory, read));
    EXPECT_EQ(frame.bgr, from_memory.bgr);
  }
}

// The size a header announces is the size the decoder reads (a top-down
// BMP's height negative), for every layout, from the file's first bytes alone;
// bytes that are no picture of these three formats tell none.
TEST(ImageFile, AnnouncedSizeIsTheDecodedSize) {
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    int width = 0, height = 0;
    ASSERT_TRUE(
        announced_image_size(c.bytes.data(), c.bytes.size(), width, height));
    EXPECT_EQ(c.expected.width, width);
    EXPECT_EQ(c.expected.height, std::abs(height));
    EXPECT_EQ(std::string(c.name).find("top_down") != std::string::npos,
              height < 0);
  }
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const Bytes bmp = bmp_file(pattern(13, 7), 24, 40, false);
  // Ten bytes keep the BMP signature but end before the width field at byte 18, so recognising the
  // format is not enough to announce a size.
  const Bytes cut(bmp.begin(), bmp.begin() + 10);
  for (const Bytes& none : {gif, cut, Bytes{}}) {
    int width = -1, height = -1;
    EXPECT_FALSE(announced_image_size(none.data(), none.size(), width, height));
  }
}

// Plain BMPs too tall for one read of their rows: each layout read from a
// file gives the very pixels it holds, and cut short anywhere gives none.
TEST(ImageFile, TallPlainBmpFileIsReadRowByRowExactly) {
  struct Layout {
    const char* name;
    int width;
    int bits;
    std::uint32_t info_bytes;
    bool top_down;
  };
  // The widths choose the filling: 1000 pixels of 24 bits take 3000 bytes and need none, 1001 take
  // 3003 and one fill byte, 1003 take 3009 and three. Rows of 32 bits are always a multiple of 4
  // bytes.
  const Layout layouts[] = {
      {"24 bits top-down, no fill bytes", 1000, 24, 40, true},
      {"24 bits bottom-up, no fill bytes", 1000, 24, 40, false},
      {"24 bits top-down, fill bytes", 1001, 24, 40, true},
      {"24 bits bottom-up, fill bytes", 1003, 24, 124, false},
      {"32 bits top-down", 999, 32, 108, true},
      {"32 bits bottom-up", 1000, 32, 40, false},
  };
  ScratchDir dir;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const Frame picture = pattern(l.width, 700);
    const Bytes file = bmp_file(picture, l.bits, l.info_bytes, l.top_down);
    const std::string path = dir.file("tall.bmp");
    ASSERT_TRUE(write_file(path, file));
    Frame frame;
    ImageRead read;
    ASSERT_TRUE(read_image_file(path, frame, read)) << read.reason;
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(ImageKind::kBmp, read.kind);
    EXPECT_EQ(l.width, read.width);
    EXPECT_EQ(700, read.height);
    ASSERT_EQ(picture.width, frame.width);
    ASSERT_EQ(picture.height, frame.height);
    EXPECT_TRUE(picture.bgr == frame.bgr);

    // The cuts fall near the start, inside the rows and on the very last byte. Byte 60 lies 6
    // bytes into the pixels after a 40-byte info header, but still within the header when that is
    // 108 or 124 bytes long; both must be reported alike.
    for (const std::size_t cut :
         {std::size_t{60}, file.size() / 3, file.size() - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(cut));
      ASSERT_TRUE(write_file(
          path, Bytes(file.begin(),
                      file.begin() + static_cast<std::ptrdiff_t>(cut))));
      Frame none;
      EXPECT_FALSE(read_image_file(path, none, read));
      // A file that is too short still counts as opened, because its bytes could be read; only the
      // decoding fails.
      EXPECT_TRUE(read.opened);
      EXPECT_FALSE(read.ok);
      EXPECT_EQ("cut short", read.reason);
      EXPECT_EQ(0u, none.bgr.size());
      EXPECT_EQ(0, none.width);
    }
  }
}

// Screen |number| of a transfer of random bytes, as a capture file.
Bytes painted_capture() {
  const Bytes payload = random_bytes(kFramePayload, 7);
  return capture_bytes(frame_screen(payload.data(), 1));
}

// Checks two readers against each other: the capture reader fills a plain buffer, the image reader
// a frame, and both get the same file.
TEST(ImageFile, CaptureGivesExactlyThePixelsTheCaptureReaderReads) {
  ScratchDir dir;
  const std::string path = dir.file("f001.bmp");
  ASSERT_TRUE(write_file(path, painted_capture()));
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
  CaptureRead capture;
  ASSERT_TRUE(read_capture(path, pixels.data(), capture));
  const FrameView expected = capture_view(pixels.data());

  Frame frame;
  ImageRead read;
  ASSERT_TRUE(read_image_file(path, frame, read)) << read.reason;
  ASSERT_EQ(expected.width, frame.width);
  ASSERT_EQ(expected.height, frame.height);
  const FrameView got = frame.view();
  // Rows are compared one at a time from their own start, 3 bytes a pixel, so the two views need
  // not share a distance between rows or an order of rows in memory. A failure also names the
  // first differing row.
  for (int y = 0; y < frame.height; ++y)
    ASSERT_TRUE(std::equal(expected.pixel(0, y),
                           expected.pixel(0, y) + 3 * expected.width,
                           got.pixel(0, y)))
        << "row " << y;
}

// The two readers differ in strictness on purpose of this check: the patched header fields make
// the capture reader refuse the file, while the image reader must give the same pixels as for the
// unpatched one.
TEST(ImageFile, BookkeepingTheCaptureReaderRefusesStillGivesAFrame) {
  struct Patch {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  };
  const Patch patches[] = {
      {"file_size wrong", 2, 1234},
      {"reserved non-zero", 6, 0x01020304},
      {"image_size zero", 34, 0},
      // Not read straight from the file: the decoder reads it.
      {"image_size wrong", 34, 999},
  };
  const Bytes good = painted_capture();
  Frame expected;
  ImageRead read;
  ASSERT_TRUE(read_image_bytes(good.data(), good.size(), expected, read));
  ScratchDir dir;
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    // Each patch starts from a fresh copy, so exactly one field is wrong at a time.
    Bytes capture = good;
    put_le32(capture, p.offset, p.value);
    const std::string path = dir.file("f001.bmp");
    ASSERT_TRUE(write_file(path, capture));
    std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
    CaptureRead refused;
    EXPECT_FALSE(read_capture(path, pixels.data(), refused));
    Frame frame;
    ASSERT_TRUE(read_image_file(path, frame, read)) << read.reason;
    EXPECT_EQ(expected.bgr, frame.bgr);
  }
}

TEST(ImageFile, FileCutShortNeverGivesAFrame) {
  for (const FileCase& c : file_cases()) {
    // The last two cuts hit what closes each format: a JPEG loses its two-byte end marker wholly
    // or by half, and a PNG loses part of its final chunk's check sum. The 13-pixel 24-bit BMPs
    // lose only the fill byte of the last stored row when cut by one, and are refused all the
    // same.
    const std::size_t cuts[] = {1,
                                2,
                                3,
                                9,
                                20,
                                c.bytes.size() / 2,
                                c.bytes.size() - 2,
                                c.bytes.size() - 1};
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(cut));
      Frame frame;
      ImageRead read;
      EXPECT_FALSE(read_image_bytes(c.bytes.data(), cut, frame, read));
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(0u, frame.bgr.size());
      EXPECT_EQ(0, frame.width);
      // From three bytes on the format must be recognised and the file called cut short. With one
      // or two bytes only some reason is required, since they may not tell a format.
      if (cut >= 3) {
        EXPECT_EQ(c.kind, read.kind);
        EXPECT_EQ("cut short", read.reason);
      } else {
        EXPECT_NE("", read.reason);
      }
    }
  }
}

TEST(ImageFile, CaptureCutShortByOneRowIsRefused) {
  const Bytes capture = painted_capture();
  Frame frame;
  ImageRead read;
  EXPECT_FALSE(
      read_image_bytes(capture.data(), capture.size() - 1920, frame, read));
  EXPECT_EQ("cut short", read.reason);
}

// Bytes after the picture's own end must not make it fail, so the check for a complete file may
// ask for enough data but not for the end of the data to coincide with the end of the picture.
TEST(ImageFile, TrailingBytesAfterTheEndAreKept) {
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    Bytes longer = c.bytes;
    longer.insert(longer.end(), 5, 0x42);
    Frame frame;
    ImageRead read;
    EXPECT_TRUE(read_image_bytes(longer.data(), longer.size(), frame, read))
        << read.reason;
  }
}

// A BMP header announcing |width| x |height| and nothing after it.
Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
  Frame none;
  none.width = 1;
  none.height = 1;
  none.bgr = {0, 0, 0};
  Bytes b = bmp_file(none, 24, 40, false);
  put32(b, 18, static_cast<std::uint32_t>(width));
  put32(b, 22, static_cast<std::uint32_t>(height));
  // The one-pixel file is 58 bytes: 54 of headers and one row filled up to 4. Cutting it to 54
  // removes that row. The fields at 2 and 34 still give the sizes of the one-pixel file, so a
  // caller that adds rows has to set them itself.
  b.resize(54);
  return b;
}

// A PNG of one pixel whose header says |width| x |height|; the header's
// check sum is put right, so only the size is wrong.
Bytes png_announcing(std::uint32_t width, std::uint32_t height) {
  Bytes b = png_file(pattern(1, 1), 3);
  // The width starts at byte 16, after the 8-byte signature, the chunk's 4-byte length and its
  // 4-byte type, and the height at byte 20. PNG numbers are big-endian: 8193 is written as 00 00
  // 20 01 in hexadecimal.
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    b[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  return b;
}

// A JPEG of 16 x 16 pixels whose frame header says |width| x |height|.
Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height) {
  Bytes b = jpeg_file(blocks(16, 16));
  // Looks for the first baseline (C0) or progressive (C2) frame header, starting after the
  // two-byte start marker. The marker, a 2-byte length and a precision byte come before the height
  // at offset 5, and the width follows at offset 7, both big-endian. The loop bound keeps the last
  // write, at offset 8, inside the vector.
  for (std::size_t i = 2; i + 8 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<std::uint8_t>(height >> 8);
      b[i + 6] = static_cast<std::uint8_t>(height);
      b[i + 7] = static_cast<std::uint8_t>(width >> 8);
      b[i + 8] = static_cast<std::uint8_t>(width);
      return b;
    }
  }
  ADD_FAILURE() << "no frame header";
  return b;
}

TEST(ImageFile, HugePicturesAreRefusedByTheirSize) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  // The BMP cases hold no pixel data, yet the expected reason is the size and not "cut short", so
  // the size has to be judged first. The top-down case also shows that the message gives the
  // height without its sign.
  const Case cases[] = {
      {"bmp 8192 x 8193", bmp_header_only(8192, 8193),
       "8192 x 8193 pixels, larger than 8192 x 8192"},
      {"bmp 8193 x 2160 top-down", bmp_header_only(8193, -2160),
       "8193 x 2160 pixels, larger than 8192 x 8192"},
      {"bmp 20000 x 20000", bmp_header_only(20000, 20000),
       "20000 x 20000 pixels, larger than 8192 x 8192"},
      {"png 100000 x 100000", png_announcing(100000, 100000),
       "100000 x 100000 pixels, larger than 8192 x 8192"},
      {"png 8193 x 100", png_announcing(8193, 100),
       "8193 x 100 pixels, larger than 8192 x 8192"},
      {"jpeg 65000 x 65000", jpeg_announcing(65000, 65000),
       "65000 x 65000 pixels, larger than 8192 x 8192"},
      {"jpeg 100 x 8193", jpeg_announcing(100, 8193),
       "100 x 8193 pixels, larger than 8192 x 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    ImageRead read;
    EXPECT_FALSE(read_image_bytes(c.bytes.data(), c.bytes.size(), frame, read));
    EXPECT_EQ(c.reason, read.reason);
    EXPECT_EQ(0u, frame.bgr.size());
  }
}

TEST(ImageFile, LargestFrameIsRead) {
  const Frame largest = blocks(kMostFrameWidth, kMostFrameHeight);
  const Bytes file = bmp_file(largest, 24, 40, true);
  Frame frame;
  ImageRead read;
  ASSERT_TRUE(read_image_bytes(file.data(), file.size(), frame, read))
      << read.reason;
  EXPECT_EQ(largest.bgr, frame.bgr);
}

// A still picture may be larger than a recording's frame, up to the
// largest picture on either side, in every kind of file.
TEST(ImageFile, PicturesUpToTheLargestOnEitherSideAreRead) {
  for (const auto& [width, height] :
       {std::pair{kMostPictureWidth, 3}, std::pair{5, kMostPictureHeight},
        std::pair{4032, 3024}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    // BMP and PNG lose nothing, so the pixels can be compared exactly. At a width of 5 the BMP
    // rows are 15 bytes and one fill byte, which joins the greatest height with filled rows.
    const Frame picture = pattern(width, height);
    for (const Bytes& bytes :
         {bmp_file(picture, 24, 40, false), png_file(picture, 3)}) {
      Frame frame;
      ImageRead read;
      ASSERT_TRUE(read_image_bytes(bytes.data(), bytes.size(), frame, read))
          << read.reason;
      EXPECT_EQ(frame.width, width);
      EXPECT_EQ(frame.height, height);
      EXPECT_EQ(frame.bgr, picture.bgr);
    }
  }
}

TEST(ImageFile, FilesThatAreNoImageSayWhat) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const std::string text = "hello, this is not a picture\n";
  const Case cases[] = {
      {"empty", {}, "an empty file"},
      {"text", Bytes(text.begin(), text.end()), "not an image file"},
      {"gif87a", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0}, "a GIF file"},
      {"gif89a", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "a GIF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    ImageRead read;
    EXPECT_FALSE(read_image_bytes(c.bytes.data(), c.bytes.size(), frame, read));
    // A GIF is named in the reason but still has the kind of an unknown file, so callers cannot
    // tell it from text by the kind alone.
    EXPECT_EQ(ImageKind::kOther, read.kind);
    EXPECT_EQ(c.reason, read.reason);
  }
}

TEST(ImageFile, MissingFileAndDirectorySayWhat) {
  ScratchDir dir;
  Frame frame;
  ImageRead read;
  EXPECT_FALSE(read_image_file(dir.file("absent.png"), frame, read));
  EXPECT_FALSE(read.opened);
  EXPECT_EQ("no such file", read.reason);
  // The same result object is used again, so the second call has to replace the reason left by the
  // first.
  EXPECT_FALSE(read_image_file(dir.path(), frame, read));
  EXPECT_FALSE(read.opened);
  EXPECT_EQ("a directory", read.reason);
}

TEST(ImageFile, DamagedStructureIsRefused) {
  Bytes png = png_file(pattern(5, 5), 3);
  // This is the highest byte of a big-endian length, so the usual 13 becomes 0xFF00000D, over four
  // thousand million bytes. The expected reason is "damaged", not "cut short".
  png[8] = 0xFF;  // the first chunk's length, far past the end
  // The second segment's marker byte is gone.
  Bytes jpeg = jpeg_file(blocks(16, 16));
  // Bytes 4 and 5 hold the first segment's length, which counts itself, so 4 plus that length is
  // where the next marker's 0xFF stands: a length of 16 leads to byte 20.
  jpeg[4 + (std::size_t{jpeg[4]} << 8 | jpeg[5])] = 0x00;
  const Bytes cases[] = {png, jpeg};
  for (const Bytes& bytes : cases) {
    Frame frame;
    ImageRead read;
    EXPECT_FALSE(read_image_bytes(bytes.data(), bytes.size(), frame, read));
    EXPECT_EQ("damaged", read.reason);
    EXPECT_EQ(0u, frame.bgr.size());
  }
}

// |jpeg| with a huffman table segment of |codes| codes put before its
// first one.
Bytes with_huffman_table(Bytes jpeg, std::size_t codes) {
  Bytes segment = {0xFF, 0xC4};
  // The length field counts its own 2 bytes, one byte naming the table, 16 counts and the codes.
  // For 300 codes that is 319, written as 01 3F.
  const std::size_t length = 2 + 17 + codes;
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length));
  segment.push_back(0x00);
  std::size_t left = codes;
  for (int i = 0; i < 16; ++i) {
    // The 16 counts say how many codes there are of each length from 1 to 16 bits. Lengths up to 8
    // get none, and a count is one byte, so 300 codes become 255 of 9 bits and 45 of 10. Those all
    // fit their lengths, which leaves the total as the only thing wrong.
    const std::size_t here = std::min<std::size_t>(left, i < 8 ? 0 : 255);
    segment.push_back(static_cast<std::uint8_t>(here));
    left -= here;
  }
  for (std::size_t i = 0; i < codes; ++i)
    segment.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      // The parameter is a copy, so the caller's file stays intact and can serve for another
      // table.
      jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                  segment.begin(), segment.end());
      return jpeg;
    }
  }
  ADD_FAILURE() << "no huffman table";
  return jpeg;
}

TEST(ImageFile, HuffmanTableOfMoreCodesThanATableHoldsIsRefused) {
  const Bytes jpeg = jpeg_file(blocks(16, 16));
  // 300 codes overrun the decoder's 257-entry table.
  const Bytes hostile = with_huffman_table(jpeg, 300);
  Frame frame;
  ImageRead read;
  EXPECT_FALSE(read_image_bytes(hostile.data(), hostile.size(), frame, read));
  EXPECT_EQ("damaged", read.reason);
  EXPECT_EQ(ImageKind::kJpeg, read.kind);
  // 256 codes are a table's most; the table after it replaces it.
  const Bytes full = with_huffman_table(jpeg, 256);
  EXPECT_TRUE(read_image_bytes(full.data(), full.size(), frame, read))
      << read.reason;
}

TEST(ImageFile, ScanNamingAnUndefinedHuffmanTableIsRefused) {
  Bytes jpeg = jpeg_file(blocks(16, 16));
  Frame frame;
  ImageRead read;
  for (std::size_t i = 2; i + 5 < jpeg.size(); ++i) {
    // After the scan marker come a 2-byte length, the number of components and the first
    // component's id, so its table byte is at offset 6, with the DC table in the high half and the
    // AC table in the low half.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      // The first component's tables: DC 3 and AC 3, never defined.
      jpeg[i + 6] = 0x33;
      EXPECT_FALSE(read_image_bytes(jpeg.data(), jpeg.size(), frame, read));
      EXPECT_EQ("damaged", read.reason);
      return;
    }
  }
  ADD_FAILURE() << "no scan";
}

// The bytes this process has read from files so far, as the system counts
// them; -1 where it does not tell.
long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  // The system file holds pairs of a name and a number, which the loop reads together. Where the
  // file does not exist the first read fails and the loop is never entered. The count covers the
  // whole process, so it is only useful as a difference between two calls.
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(ImageFile, LongerFileIsRefusedUnread) {
  ScratchDir dir;
  const std::string path = dir.file("long.bmp");
  ASSERT_TRUE(write_file(path, bmp_header_only(16, 16)));
  // Growing the file fills it with zeros to one byte over the limit. A 16 x 16 picture of 24 bits
  // has rows of 48 bytes and would end at byte 822, far more than the permitted extra before the
  // file's end, so the longer limit for plain BMPs does not apply.
  std::filesystem::resize_file(path, kMostImageFileBytes + 1);
  Frame frame;
  ImageRead read;
  const long long before = bytes_read_so_far();
  EXPECT_FALSE(read_image_file(path, frame, read));
  const long long after = bytes_read_so_far();
  EXPECT_EQ("longer than 128 MiB", read.reason);
  EXPECT_EQ(read.kind, ImageKind::kBmp);
  EXPECT_TRUE(read.opened);
  // Its length refuses it: its first bytes are read, not 128 MiB.
  if (before >= 0) {
    // The bound is one mebibyte rather than an exact count, which leaves room for the header and
    // for reading the counter itself.
    EXPECT_LT(after - before, 1 << 20);
  }
}

// A plain BMP longer than any file held whole is read from a regular file
// straight into its frame, when its rows fill it: a 24-bit picture of
// 8192 x 5462 is 134 MB. With a megabyte more after its rows than any
// writer leaves, it is refused by its length, unread.
TEST(ImageFile, ALongPlainBmpIsReadStraightWhenItsRowsFillIt) {
  ScratchDir dir;
  const std::string path = dir.file("long.bmp");
  constexpr int kWidth = kMostPictureWidth;
  // The least height that passes the limit at this width: rows are 24576 bytes, and 5462 of them
  // make 134234112, above 134217728, while 5461 make 134209536 and stay below even with the 54
  // header bytes.
  constexpr int kHeight = 5462;
  const std::size_t row = std::size_t{kWidth} * 3;
  {
    Bytes head = bmp_header_only(kWidth, kHeight);
    // The header helper leaves the sizes of a one-pixel file in these two fields, so they are set
    // to match the rows written below.
    put32(head, 2, static_cast<std::uint32_t>(54 + row * kHeight));
    put32(head, 34, static_cast<std::uint32_t>(row * kHeight));
    // The stream lives only in this inner block, so it is closed and its last bytes are written
    // before the file's size is asked for.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 54);
    Bytes line(row);
    for (int stored = 0; stored < kHeight; ++stored) {
      for (std::size_t i = 0; i < row; ++i)
        line[i] = static_cast<std::uint8_t>(i * 3 + stored * 7);
      out.write(reinterpret_cast<const char*>(line.data()),
                static_cast<std::streamsize>(row));
    }
  }
  ASSERT_GT(std::filesystem::file_size(path), kMostImageFileBytes);
  Frame frame;
  ImageRead read;
  ASSERT_TRUE(read_image_file(path, frame, read)) << read.reason;
  ASSERT_EQ(frame.width, kWidth);
  ASSERT_EQ(frame.height, kHeight);
  // Stored bottom-up: the frame's top row is the last stored.
  for (const int y : {0, 1, 2730, kHeight - 1})
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, row - 1}) {
      // Only a few bytes of chosen rows are checked. Row 0 of the frame is stored row 5461, whose
      // first byte is 5461 * 7 = 38227, or 83 modulo 256.
      const int stored = kHeight - 1 - y;
      ASSERT_EQ(frame.bgr[static_cast<std::size_t>(y) * row + i],
                static_cast<std::uint8_t>(i * 3 + stored * 7))
          << y << " " << i;
    }
  frame = Frame{};
  // One byte more than the permitted extra now follows the rows, so the same picture that was just
  // read falls on the other side of the limit.
  std::filesystem::resize_file(
      path, std::filesystem::file_size(path) + kMostBmpExtraBytes + 1);
  EXPECT_FALSE(read_image_file(path, frame, read));
  EXPECT_EQ("longer than 128 MiB", read.reason);
  EXPECT_TRUE(frame.bgr.empty());
}

// A BMP's width and height are signed 32-bit fields (a top-down BMP's
// height negative, down to -2^31), a PNG's unsigned ones: at every extreme
// a header alone is refused, by its size when no companion reads that
// size, with no overflow on the way (the sanitized build traps any).
TEST(ImageFile, HeaderSizesAtTheEndsOfTheirFieldsAreRefused) {
  constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
  const std::int32_t values[] = {kLeast, kLeast + 1, -8193, -2160, -1,   0,
                                 1,      2160,       3841,  8193,  kMost};
  ScratchDir dir;
  for (const std::int32_t width : values)
    for (const std::int32_t height : values) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      const Bytes bytes = bmp_header_only(width, height);
      BmpLayout layout;
      const BmpHeaderKind kind =
          bmp_header_kind(bytes.data(), bytes.size(), layout);
      // The height is widened before the sign is turned, because the negation of -2147483648 does
      // not fit in 32 bits.
      const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
      const bool readable = picture_size_acceptable(width, rows);
      // The check goes one way only: an unacceptable size must be refused by the header alone,
      // while an acceptable one such as 1 x 1 may pass here and still fails below for lack of
      // pixel data.
      if (!readable) {
        EXPECT_EQ(kind, BmpHeaderKind::kRefused);
      }
      Frame frame;
      ImageRead read;
      EXPECT_FALSE(read_image_bytes(bytes.data(), bytes.size(), frame, read));
      EXPECT_FALSE(read.reason.empty());
      EXPECT_TRUE(frame.bgr.empty());
      const std::string path = dir.file("extreme.bmp");
      ASSERT_TRUE(write_file(path, bytes));
      // The file route is tried as well as memory, since a plain BMP in a regular file may be read
      // without the general decoder.
      EXPECT_FALSE(read_image_file(path, frame, read));
      EXPECT_FALSE(read.reason.empty());
    }
  const std::uint32_t sizes[] = {0,           1,           3841,       8193,
                                 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (const std::uint32_t width : sizes)
    for (const std::uint32_t height : sizes) {
      SCOPED_TRACE("png " + std::to_string(width) + " x " +
                   std::to_string(height));
      const Bytes bytes = png_announcing(width, height);
      Frame frame;
      ImageRead read;
      // The PNG holds the data of a single pixel, so 1 x 1 is the only announced size that it can
      // satisfy.
      EXPECT_EQ(read_image_bytes(bytes.data(), bytes.size(), frame, read),
                width == 1 && height == 1);
      if (!picture_size_acceptable(width, height)) {
        // The reason must show the sizes as unsigned numbers: 0xFFFFFFFF has to appear as
        // 4294967295, not as -1.
        EXPECT_NE(read.reason.find(std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels"),
                  std::string::npos)
            << read.reason;
      }
    }
}

TEST(ImageFile, FifoIsReadWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on Windows";
#else
  ScratchDir dir;
  const std::string path = dir.file("shots.fifo");
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  const Frame expected = pattern(300, 200);
  for (const Bytes& bytes :
       {bmp_file(expected, 24, 40, false), png_file(expected, 3)}) {
    // Opening a FIFO waits until the other end is opened too, so writing needs a thread of its
    // own. The stream closes when the lambda ends, and that is how the reader learns that the file
    // is complete.
    std::thread writer([&] {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    });
    Frame frame;
    ImageRead read;
    const bool ok = read_image_file(path, frame, read);
    // The thread is joined before any fatal check, because ASSERT returns from the test and
    // destroying a thread that is still joinable ends the program. The lambda also refers to local
    // variables that must stay alive until then.
    writer.join();
    ASSERT_TRUE(ok) << read.reason;
    EXPECT_EQ(expected.bgr, frame.bgr);
  }
  // Cut short on the way through the FIFO.
  const Bytes whole = bmp_file(expected, 24, 40, false);
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary);
    // The whole file is 54 + 200 * 900 = 180054 bytes, so leaving out 600 keeps the headers and
    // 199 full rows and cuts the last stored row to 300 bytes. A FIFO has no length to ask for, so
    // the shortage shows only when the data ends.
    out.write(reinterpret_cast<const char*>(whole.data()),
              static_cast<std::streamsize>(whole.size() - 600));
  });
  Frame frame;
  ImageRead read;
  const bool ok = read_image_file(path, frame, read);
  writer.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ("cut short", read.reason);
#endif
}

}  // namespace
