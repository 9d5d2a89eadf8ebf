/*
 * Checks that reading a capture whole and reading just its sampled rows both reach the verdict of
 * the decoder's own reader. The tests start from a painted capture, change a copy and read it back
 * from a file, or parse its header in memory to see which fields are blamed. The last tests cover
 * paths that cannot be read as a capture, and a FIFO that a second thread feeds while the reader
 * runs.
 */
#include "capture/capture_reader.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "capture/bmp_reader.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

using Capture = std::vector<std::uint8_t>;

// Paints frame 4 afresh on each call, so a test may damage its copy. As 7 is odd, the values
// modulo 256 repeat only after 256 steps: byte 36 is 255, byte 37 wraps to 6.
Capture painted() {
  std::uint8_t payload[kFramePayload];
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return capture_bytes(frame_screen(payload, 4));
}

// A capture file, changed, and whether the decoder takes it.
struct FileCase {
  const char* what;
  void (*change)(Capture&);
  bool accepted;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

// Offsets given to put_le16() and put_le32() count from the start of the file, signature included:
// 2 is file_size, 28 bit_count, 34 image_size.
const FileCase kFileCases[] = {
    {"as painted", [](Capture&) {}, true},
    {"extra bytes after the pixels",
     [](Capture& c) { c.resize(c.size() + 9, 1); }, true},
    {"empty", [](Capture& c) { c.clear(); }, false},
    {"one byte", [](Capture& c) { c.resize(1); }, false},
    {"header cut short", [](Capture& c) { c.resize(40); }, false},
    {"header only", [](Capture& c) { c.resize(54); }, false},
    {"last pixel byte missing", [](Capture& c) { c.pop_back(); }, false},
    {"PNG signature",
     [](Capture& c) { std::memcpy(c.data(), "\x89PNG\r\n\x1a\n", 8); }, false},
    {"image_size 0", [](Capture& c) { put_le32(c, 34, 0); }, false},
    {"image_size 0, file_size 54",
     [](Capture& c) {
       // The two sizes agree, 54 + 0 = 54, so the header is consistent and the file is refused for
       // announcing no picture.
       put_le32(c, 34, 0);
       put_le32(c, 2, 54);
     },
     false},
    {"image_size above the buffer",
     [](Capture& c) {
       // Length, file_size and image_size all agree, 54 + 921601 = 921655, so the one thing wrong
       // is an image one byte larger than the pixel buffer.
       put_le32(c, 34, 921601);
       put_le32(c, 2, 921655);
       c.push_back(0);
     },
     false},
    {"top-down",
     [](Capture& c) { put_le32(c, 22, static_cast<std::uint32_t>(-480)); },
     false},
    {"32 bits", [](Capture& c) { put_le16(c, 28, 32); }, false},
    {"124-byte header", [](Capture& c) { put_le32(c, 14, 124); }, false},
    {"colour table", [](Capture& c) { put_le32(c, 46, 16); }, false},
    {"reserved byte", [](Capture& c) { c[8] = 1; }, false},
    {"resolution fields",
     [](Capture& c) {
       put_le32(c, 38, 1);
       put_le32(c, 42, 0xFFFFFFFF);
     },
     true},
};

class CaptureReaderTest : public testing::TestWithParam<FileCase> {
 protected:
  ScratchDir dir_;
};

// Both ways of reading accept exactly the files that the decoder's own
// reader accepts with the full picture size.
TEST_P(CaptureReaderTest, AcceptsWhatTheDecoderAccepts) {
  const FileCase c = GetParam();
  Capture capture = painted();
  c.change(capture);
  const std::string name = dir_.file("f.bmp");
  ASSERT_TRUE(write_file(name, capture));

  std::unique_ptr<std::uint8_t[]> pixels(
      new std::uint8_t[kCapturePixelDataBytes]);
  std::uint32_t size = 0;
  // read_bmp() can succeed with nothing read when image_size is 0, so size must also be the full
  // picture. The && has size looked at after the call has set it.
  const bool decoder_takes = read_bmp(name, 640, 480, 24, pixels.get(),
                                      kCapturePixelDataBytes, size) &&
                             size == kCapturePixelDataBytes;
  // Holds the table itself to read_bmp(), so a wrong entry shows up here and is not mistaken for a
  // fault of the capture reader.
  EXPECT_EQ(decoder_takes, c.accepted);

  CaptureRead whole;
  EXPECT_EQ(read_capture(name, pixels.get(), whole), c.accepted);
  EXPECT_EQ(whole.accepted(), c.accepted);
  EXPECT_TRUE(whole.opened);
  // A regular file reports its real length even when it is too long: nine extra bytes give 921663,
  // with no cap as for a stream.
  EXPECT_EQ(whole.file_bytes, capture.size());

  CaptureRows rows;
  CaptureRead partial;
  EXPECT_EQ(read_capture_rows(name, rows, partial), c.accepted);
  if (c.accepted) {
    for (std::size_t r = 0; r < kGridRows; ++r) {
      // A capture is stored bottom row first, so picture row y is stored row 479 - y. Row 73, for
      // instance, is stored row 406 and starts 406 * 1920 = 779520 bytes into the pixel data.
      const std::size_t stored = static_cast<std::size_t>(479 - kGridRowY[r]);
      EXPECT_EQ(std::memcmp(rows.data() + r * kCaptureRowBytes,
                            pixels.get() + stored * kCaptureRowBytes,
                            kCaptureRowBytes),
                0)
          << "grid row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CaptureReaderTest,
                         testing::ValuesIn(kFileCases));

TEST(CaptureHeaderChecksTest, NamesEveryFailingFieldWithFoundAndNeeded) {
  Capture capture = painted();
  put_le32(capture, 18, 800);  // width
  put_le16(capture, 28, 32);   // bit_count
  put_le32(capture, 46, 256);  // colours_used
  std::uint8_t raw[kBmpHeaderBytes];
  std::memcpy(raw, capture.data() + 2, sizeof raw);
  struct Fault {
    std::string field;
    std::int64_t found, needed;
  };
  std::vector<Fault> faults;
  for (const BmpFieldCheck& check :
       capture_header_checks(parse_bmp_header(raw)))
    if (!check.passes())
      faults.push_back({check.field, check.found, check.needed});
  // Stops the test before a missing entry is indexed. Three and no more also shows that a wrong
  // width does not make image_size fail.
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].field, "width");
  EXPECT_EQ(faults[0].found, 800);
  EXPECT_EQ(faults[0].needed, 640);
  EXPECT_EQ(faults[1].field, "bit_count");
  EXPECT_EQ(faults[1].found, 32);
  EXPECT_EQ(faults[1].needed, 24);
  EXPECT_EQ(faults[2].field, "colours_used");
  EXPECT_EQ(faults[2].found, 256);
}

TEST(CaptureHeaderChecksTest, ImageSizeMustBeTheWholePicture) {
  Capture capture = painted();
  put_le32(capture, 34, 0);
  put_le32(capture, 2, 54);
  std::uint8_t raw[kBmpHeaderBytes];
  std::memcpy(raw, capture.data() + 2, sizeof raw);
  const BmpHeader header = parse_bmp_header(raw);
  // The plain reader takes it, with nothing read; a capture needs all 921600.
  EXPECT_TRUE(
      bmp_header_acceptable(header, 640, 480, 24, kCapturePixelDataBytes));
  int failing = 0;
  for (const BmpFieldCheck& check : capture_header_checks(header)) {
    if (check.passes()) continue;
    ++failing;
    EXPECT_EQ(std::string(check.field), "image_size");
    EXPECT_EQ(check.found, 0);
    EXPECT_EQ(check.needed, 921600);
  }
  EXPECT_EQ(failing, 1);
}

// When file_size and image_size disagree, the one that is not a capture's
// is blamed, with what a capture needs.
TEST(CaptureHeaderChecksTest,
     BlamesTheFieldThatIsNotACapturesWhenSizesDisagree) {
  struct Case {
    std::uint32_t file_size, image_size;
    std::vector<std::string> blamed;  // "field found needed"
  };
  // The rows pin down when file_size is blamed: not when it is 921654, and not when it equals 54 +
  // image_size, as in the row with 54 and 0. The value 7 is neither, so it is blamed even beside a
  // wrong image_size, and then comes first.
  const Case cases[] = {
      {921654, 0, {"image_size 0 921600"}},
      {921654, 1000, {"image_size 1000 921600"}},
      {7, 921600, {"file_size 7 921654"}},
      {54, 0, {"image_size 0 921600"}},
      {7, 0, {"file_size 7 921654", "image_size 0 921600"}},
      {921654, 921600, {}},
  };
  for (const Case& c : cases) {
    Capture capture = painted();
    put_le32(capture, 2, c.file_size);
    put_le32(capture, 34, c.image_size);
    std::uint8_t raw[kBmpHeaderBytes];
    std::memcpy(raw, capture.data() + 2, sizeof raw);
    const BmpHeader header = parse_bmp_header(raw);
    std::vector<std::string> blamed;
    bool all_pass = true;
    for (const BmpFieldCheck& check : capture_header_checks(header)) {
      if (check.passes()) continue;
      all_pass = false;
      blamed.push_back(std::string(check.field) + " " +
                       std::to_string(check.found) + " " +
                       std::to_string(check.needed));
    }
    EXPECT_EQ(blamed, c.blamed) << c.file_size << " " << c.image_size;
    // Exactly what scantape's reader accepts as a whole capture.
    EXPECT_EQ(all_pass, bmp_header_acceptable(header, 640, 480, 24,
                                              kCapturePixelDataBytes) &&
                            header.image_size == kCapturePixelDataBytes);
  }
}

TEST(CaptureReadTest, KeepsTheLeadingBytesAndTheSystemsReason) {
  ScratchDir dir;
  CaptureRead read;
  std::unique_ptr<std::uint8_t[]> pixels(
      new std::uint8_t[kCapturePixelDataBytes]);
  EXPECT_FALSE(read_capture(dir.file("missing.bmp"), pixels.get(), read));
  EXPECT_FALSE(read.opened);
  EXPECT_EQ(read.reason, "No such file or directory");

  // Some systems let a directory be opened and fail at the first read, others refuse to open it,
  // so opened is left unchecked here and a reason is required either way.
  EXPECT_FALSE(read_capture(dir.path(), pixels.get(), read));
  EXPECT_FALSE(read.accepted());
  EXPECT_FALSE(read.reason.empty());

  ASSERT_TRUE(write_file(dir.file("gif.bmp"), {'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_FALSE(read_capture(dir.file("gif.bmp"), pixels.get(), read));
  EXPECT_TRUE(read.opened);
  EXPECT_EQ(read.file_bytes, 6u);
  ASSERT_EQ(read.lead_bytes, 6u);
  EXPECT_EQ(std::memcmp(read.lead.data(), "GIF89a", 6), 0);
  EXPECT_FALSE(read.signature_ok);
  EXPECT_FALSE(read.header_complete);
}

// A FIFO has no length to ask for: it is read as a stream, with the same
// verdict as the file it carries, whole, cut short or longer.
TEST(CaptureReadTest, ReadsAFifoAsAStreamWithTheFilesVerdict) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
  ScratchDir dir;
  const std::string fifo = dir.file("fifo.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Capture whole = painted();
  Capture longer = whole;
  // 5000 bytes too many, yet the expected count is 921655: a stream is read to one byte past a
  // full capture, which is enough to know that it is longer.
  longer.resize(whole.size() + 5000, 7);
  Capture cut = whole;
  cut.resize(1000);
  Capture bad = whole;
  put_le16(bad, 28, 32);
  struct Case {
    const Capture* bytes;
    bool accepted;
    std::uint64_t counted;
  };
  const Case cases[] = {
      {&whole, true, whole.size()},
      {&longer, true, whole.size() + 1},
      {&cut, false, 1000},
      {&bad, false, whole.size()},
  };
  std::unique_ptr<std::uint8_t[]> pixels(
      new std::uint8_t[kCapturePixelDataBytes]);
  // Feeds |bytes| into the FIFO; the reader may stop reading early.
  const auto feed = [&fifo](const Capture& bytes) {
    // Both references stay valid because each writer is joined inside the loop, while fifo and the
    // captures live to the end of the test.
    return std::thread([&fifo, &bytes] {
      // Opening a FIFO for writing blocks until a reader opens it, which is why this runs on its
      // own thread.
      std::FILE* f = std::fopen(fifo.c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      // Closing the writing end gives the reader its end of file; without it the cut capture would
      // leave the reader waiting for more.
      std::fclose(f);
    });
  };
  // The writer of a stream read only in part gets EPIPE, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    CaptureRead read;
    std::thread writer = feed(*c.bytes);
    EXPECT_EQ(read_capture(fifo, pixels.get(), read), c.accepted);
    // The thread must be joined before writer is assigned again below, since assigning to a
    // joinable std::thread ends the program. It also keeps two writers from feeding the FIFO at
    // once.
    writer.join();
    EXPECT_TRUE(read.opened) << read.reason;
    EXPECT_EQ(read.reason, "");
    EXPECT_EQ(read.file_bytes, c.counted);
    if (c.accepted) {
      EXPECT_EQ(std::memcmp(pixels.get(), c.bytes->data() + 54,
                            kCapturePixelDataBytes),
                0);
    }

    CaptureRead partial;
    CaptureRows rows;
    writer = feed(*c.bytes);
    EXPECT_EQ(read_capture_rows(fifo, rows, partial), c.accepted);
    writer.join();
    EXPECT_EQ(partial.file_bytes, c.counted);
    if (c.accepted) {
      for (std::size_t r = 0; r < kGridRows; ++r) {
        const std::size_t stored =
            static_cast<std::size_t>(kCaptureHeight - 1 - kGridRowY[r]);
        EXPECT_EQ(std::memcmp(rows.data() + r * kCaptureRowBytes,
                              c.bytes->data() + 54 + stored * kCaptureRowBytes,
                              kCaptureRowBytes),
                  0)
            << "grid row " << r;
      }
    }
  }
#endif
}

}  // namespace
