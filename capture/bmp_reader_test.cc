/*
 * Tests the BMP reader by writing byte vectors to a scratch file and reading them back. The
 * fixture paints one valid 640 x 480 capture; tests patch, cut or extend its bytes and then call
 * read(), which goes through read_bmp(). Marker values placed in the size and the pixel buffer
 * beforehand show whether a refused file left them alone. The parameterised suite changes one
 * header field per case, and a separate test decodes a header made of known bytes without any
 * file.
 */
#include "capture/bmp_reader.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::uint32_t kCapacity = 640 * 480 * 3;
// Differs from both sizes that a successful read stores here, 0 and 921600, so any store shows.
constexpr std::uint32_t kUntouchedSize = 12345;
constexpr std::uint8_t kSentinel = 0xA5;

// The framework builds a new fixture for each test and each parameter, so patches to |capture_|
// never carry over to another case.
class BmpReaderTest : public testing::Test {
 protected:
  BmpReaderTest() : pixels_(kCapacity, kSentinel) {
    Screen screen;
    for (int cell = 0; cell < kScreenCells; cell += 3)
      screen.cells[static_cast<std::size_t>(cell)] = kPaintGreen;
    capture_ = capture_bytes(screen);
  }

  // Writes |bytes| as a file and reads it as a 640 x 480, 24-bit capture.
  bool read(const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_.file("capture.bmp");
    EXPECT_TRUE(write_file(path, bytes));
    // Set again before each read, because a test may call read() several times. |pixels_| is not
    // refilled, so its sentinels hold only until a read reaches the pixel data.
    size_ = kUntouchedSize;
    return read_bmp(path, 640, 480, 24, pixels_.data(), kCapacity, size_);
  }

  bool pixels_untouched() const {
    for (std::uint8_t b : pixels_)
      if (b != kSentinel) return false;
    return true;
  }

  ScratchDir dir_;
  std::vector<std::uint8_t> capture_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t size_ = kUntouchedSize;
};

TEST_F(BmpReaderTest, AcceptsPlainCaptureAndCopiesPixelsUnchanged) {
  ASSERT_TRUE(read(capture_));
  EXPECT_EQ(size_, kCapacity);
  EXPECT_EQ(std::memcmp(pixels_.data(), capture_.data() + 54, kCapacity), 0);
}

TEST_F(BmpReaderTest, DecodesEveryHeaderFieldLittleEndian) {
  std::uint8_t raw[kBmpHeaderBytes];
  // Every byte is its index plus one, so an expected value spells out where its field lies:
  // data_offset starts at index 8 and reads 09 0A 0B 0C, giving 0x0C0B0A09.
  for (std::size_t i = 0; i < kBmpHeaderBytes; ++i)
    raw[i] = static_cast<std::uint8_t>(i + 1);
  raw[19] = 0xFF;  // top byte of width: negative
  const BmpHeader h = parse_bmp_header(raw);
  EXPECT_EQ(h.file_size, 0x04030201u);
  EXPECT_EQ(h.reserved[0], 5);
  EXPECT_EQ(h.reserved[3], 8);
  EXPECT_EQ(h.data_offset, 0x0C0B0A09u);
  EXPECT_EQ(h.header_size, 0x100F0E0Du);
  EXPECT_EQ(h.width, static_cast<std::int32_t>(0xFF131211u));
  EXPECT_EQ(h.height, 0x18171615);
  EXPECT_EQ(h.planes, 0x1A19);
  EXPECT_EQ(h.bit_count, 0x1C1B);
  EXPECT_EQ(h.compression, 0x201F1E1Du);
  EXPECT_EQ(h.image_size, 0x24232221u);
  EXPECT_EQ(h.x_pixels_per_metre, 0x28272625);
  EXPECT_EQ(h.y_pixels_per_metre, 0x2C2B2A29);
  EXPECT_EQ(h.colours_used, 0x302F2E2Du);
  EXPECT_EQ(h.colours_important, 0x34333231u);
}

// One header field changed at its file offset.
struct FieldCase {
  const char* what;
  // Counted from the start of the file, signature included, so it is two more than the offset used
  // in parse_bmp_header(): width is at 18 here and at 16 there.
  std::size_t offset;
  int width;  // 1, 2 or 4 bytes
  std::uint32_t value;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FieldCase. Failures then show the case's text instead of its raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class BmpHeaderFieldTest : public BmpReaderTest,
                           public testing::WithParamInterface<FieldCase> {};

// The rest of the capture stays valid, so a refusal can only come from the patched field.
TEST_P(BmpHeaderFieldTest, AcceptsOnlyThePlainLayout) {
  const FieldCase c = GetParam();
  if (c.width == 1) capture_[c.offset] = static_cast<std::uint8_t>(c.value);
  if (c.width == 2)
    put_le16(capture_, c.offset, static_cast<std::uint16_t>(c.value));
  if (c.width == 4) put_le32(capture_, c.offset, c.value);
  EXPECT_EQ(read(capture_), c.accepted) << c.what;
  if (c.accepted) {
    EXPECT_EQ(size_, kCapacity);
  } else {
    EXPECT_EQ(size_, kUntouchedSize) << c.what;
    // Holds because a bad signature or header is refused before any pixel byte is read.
    EXPECT_TRUE(pixels_untouched()) << c.what;
  }
}

// The file_size cases lie on either side of the right value, 54 + 640 * 480 * 3 = 921654. An
// image_size of 0 is within the capacity limit; that case is refused by the file_size check, which
// then expects 0 + 54 = 54 but finds 921654.
INSTANTIATE_TEST_SUITE_P(
    Fields, BmpHeaderFieldTest,
    testing::Values(FieldCase{"signature B", 0, 1, 'b', false},
                    FieldCase{"signature M", 1, 1, 'A', false},
                    FieldCase{"file_size one short", 2, 4, 921653, false},
                    FieldCase{"file_size one over", 2, 4, 921655, false},
                    FieldCase{"reserved byte 0", 6, 1, 1, false},
                    FieldCase{"reserved byte 3", 9, 1, 0x80, false},
                    FieldCase{"data_offset with palette", 10, 4, 1078, false},
                    FieldCase{"data_offset 0", 10, 4, 0, false},
                    FieldCase{"V4 information header", 14, 4, 108, false},
                    FieldCase{"V5 information header", 14, 4, 124, false},
                    FieldCase{"width 639", 18, 4, 639, false},
                    FieldCase{"width 641", 18, 4, 641, false},
                    FieldCase{"top-down height -480", 22, 4,
                              static_cast<std::uint32_t>(-480), false},
                    FieldCase{"height 479", 22, 4, 479, false},
                    FieldCase{"planes 0", 26, 2, 0, false},
                    FieldCase{"planes 2", 26, 2, 2, false},
                    FieldCase{"32-bit pixels", 28, 2, 32, false},
                    FieldCase{"8-bit pixels", 28, 2, 8, false},
                    FieldCase{"RLE8 compression", 30, 4, 1, false},
                    FieldCase{"bitfields compression", 30, 4, 3, false},
                    FieldCase{"image_size 0, allowed by BMP", 34, 4, 0, false},
                    FieldCase{"colours_used 1", 46, 4, 1, false},
                    FieldCase{"colours_important 1", 50, 4, 1, false},
                    FieldCase{"x resolution ignored", 38, 4, 0xFFFFFFFF, true},
                    FieldCase{"y resolution ignored", 42, 4, 0, true}));

// One valid file serves all three calls; only the requested width, height or depth is wrong.
TEST_F(BmpReaderTest, ChecksTheRequestedSizeAndDepth) {
  const std::string path = dir_.file("capture.bmp");
  ASSERT_TRUE(write_file(path, capture_));
  std::uint32_t size = kUntouchedSize;
  EXPECT_FALSE(read_bmp(path, 320, 480, 24, pixels_.data(), kCapacity, size));
  EXPECT_FALSE(read_bmp(path, 640, 240, 24, pixels_.data(), kCapacity, size));
  EXPECT_FALSE(read_bmp(path, 640, 480, 32, pixels_.data(), kCapacity, size));
  EXPECT_EQ(size, kUntouchedSize);
}

TEST_F(BmpReaderTest, RefusesPixelDataLargerThanTheBuffer) {
  // One byte longer than the capacity passed below, so a write just past the limit would change a
  // sentinel instead of leaving the vector.
  std::vector<std::uint8_t> pixels(100, kSentinel);
  const std::string path = dir_.file("capture.bmp");
  ASSERT_TRUE(write_file(path, capture_));
  std::uint32_t size = kUntouchedSize;
  EXPECT_FALSE(read_bmp(path, 640, 480, 24, pixels.data(), 99, size));
  EXPECT_EQ(size, kUntouchedSize);
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(100, kSentinel));
}

TEST_F(BmpReaderTest, AcceptsAnEmptyPixelDataWithoutReadingAnything) {
  capture_.resize(54);
  // Both fields must change together: file_size has to equal image_size + 54, so patching only one
  // of them would get the header refused.
  put_le32(capture_, 2, 54);
  put_le32(capture_, 34, 0);
  ASSERT_TRUE(read(capture_));
  EXPECT_EQ(size_, 0u);
  EXPECT_TRUE(pixels_untouched());
}

// The header still gives the length without the extra 4096 bytes. It is accepted because file_size
// is checked against image_size, not against the file's real length.
TEST_F(BmpReaderTest, AcceptsTrailingBytesAfterThePixelData) {
  capture_.insert(capture_.end(), 4096, 0xEE);
  ASSERT_TRUE(read(capture_));
  EXPECT_EQ(size_, kCapacity);
  EXPECT_EQ(std::memcmp(pixels_.data(), capture_.data() + 54, kCapacity), 0);
}

TEST_F(BmpReaderTest, RefusesFilesThatEndEarly) {
  // The lengths end the file at each stage: within the signature (0 and 1), right after it (2),
  // one byte short of the full header (53), before the first pixel byte (54) and one byte short of
  // a whole capture.
  for (std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{53},
        std::size_t{54}, kCaptureFileBytes - 1}) {
    std::vector<std::uint8_t> cut(capture_.begin(),
                                  capture_.begin() + static_cast<long>(length));
    EXPECT_FALSE(read(cut)) << length << " bytes";
    // Only the size is checked here, since the longest cut passes the header check and may fill
    // most of |pixels_| before the read comes up short.
    EXPECT_EQ(size_, kUntouchedSize) << length << " bytes";
  }
}

TEST_F(BmpReaderTest, RefusesWhatIsNotAReadableFile) {
  std::uint32_t size = kUntouchedSize;
  EXPECT_FALSE(read_bmp(dir_.file("missing.bmp"), 640, 480, 24, pixels_.data(),
                        kCapacity, size));
  // Some platforms let a directory be opened for reading; the refusal then comes from the failed
  // signature read instead of from fopen().
  EXPECT_FALSE(
      read_bmp(dir_.path(), 640, 480, 24, pixels_.data(), kCapacity, size));
  EXPECT_EQ(size, kUntouchedSize);
  EXPECT_TRUE(pixels_untouched());
}

}  // namespace
