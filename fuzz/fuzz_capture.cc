// Feeds arbitrary bytes as a capture file through read_bmp and decode_frame,
// and through scantape-check's explaining path: reading, judging, the
// alignment search and the report.
// The file lives in a scratch directory made for the run.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/bmp_reader.h"
#include "capture/frame_decoder.h"
#include "check/capture_report.h"
#include "tests/support/scratch_dir.h"

namespace {

// The scratch directory, with the decoder's error lines kept out of the
// fuzzer's output for as long as it lives.
struct Scratch {
  ScratchDir dir;
  std::ostringstream discarded;
  std::streambuf* saved_err = std::cerr.rdbuf(discarded.rdbuf());
  ~Scratch() { std::cerr.rdbuf(saved_err); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Scratch s;
  const std::string path = s.dir.file("f001.bmp");
  if (!write_file(path, std::vector<std::uint8_t>(data, data + size)))
    std::abort();

  // The decoder, with its 921600-byte pixel buffer.
  std::uint8_t slot[kPayloadBytes];
  decode_frame(s.dir.file("f"), 3, 1, slot);
  s.discarded.str("");

  // The reader alone, with a buffer exactly as large as its stated capacity,
  // so that any write past the capacity is caught.
  const std::uint32_t capacity =
      size > 54 ? static_cast<std::uint32_t>((size - 54) % 4096) : 0;
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[capacity]);
  // The explaining path, for an unknown and for a given frame number.
  std::unique_ptr<std::uint8_t[]> picture(
      new std::uint8_t[kCapturePixelDataBytes]);
  for (std::uint8_t frame : {std::uint8_t{0}, std::uint8_t{1}}) {
    CaptureCheck check;
    check_capture(path, frame, picture.get(), check);
    const std::string report = capture_report(check);
    if (report.compare(0, path.size() + 2, path + ": ") != 0) std::abort();
    if ((decoded_frame(check) != 0) != check.alignment.at_rest) std::abort();
  }

  std::uint32_t read_size = 0xFFFFFFFF;
  if (read_bmp(path, 640, 480, 24, pixels.get(), capacity, read_size) &&
      read_size > capacity)
    std::abort();
  return 0;
}
