#ifndef SCANTAPE_CAPTURE_BMP_READER_H_
#define SCANTAPE_CAPTURE_BMP_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Size of the header that follows the two signature bytes "BM": the rest of
// the 14-byte file header and the 40-byte information header.
constexpr std::size_t kBmpHeaderBytes = 52;
// The only layout accepted: signature, file header and information header,
// with the pixel data straight after them and no colour table.
constexpr std::uint32_t kBmpPlainDataOffset = 54;
// The Windows information header that capture chains write, and the start
// of every longer one.
constexpr std::uint32_t kBmpInfoHeaderBytes = 40;

// The fields of a BMP header, decoded from the file's little-endian bytes.
struct BmpHeader {
  std::uint32_t file_size = 0;
  std::uint8_t reserved[4] = {0, 0, 0, 0};
  std::uint32_t data_offset = 0;
  std::uint32_t header_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::int32_t x_pixels_per_metre = 0;
  std::int32_t y_pixels_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

// Decodes the 52 header bytes field by field, whatever the host's byte order.
BmpHeader parse_bmp_header(const std::uint8_t (&bytes)[kBmpHeaderBytes]);

// Number of requirements that a BMP header is checked against.
constexpr std::size_t kBmpHeaderChecks = 12;

// One requirement of the header: the field, the value found in the file and
// the value needed. |at_most| marks a limit rather than an exact value.
struct BmpFieldCheck {
  const char* field = "";
  std::int64_t found = 0;
  std::int64_t needed = 0;
  bool at_most = false;
  bool passes() const { return at_most ? found <= needed : found == needed; }
};

// Every requirement of bmp_header_acceptable(), in file order, each with what
// was found, so that a refused header can be explained field by field. The
// four reserved bytes are checked as one little-endian value.
std::array<BmpFieldCheck, kBmpHeaderChecks> bmp_header_checks(
    const BmpHeader& header, std::int32_t width, std::int32_t height,
    std::uint16_t bit_count, std::uint32_t capacity);

// True when |bytes| are the two signature bytes "BM".
bool bmp_signature_ok(const std::uint8_t (&bytes)[2]);

// True when |header| describes exactly an uncompressed, bottom-up image of
// the requested size and depth in the plain 54-byte layout, whose pixel data
// fits in |capacity| bytes. The resolution fields are not looked at.
bool bmp_header_acceptable(const BmpHeader& header, std::int32_t width,
                           std::int32_t height, std::uint16_t bit_count,
                           std::uint32_t capacity);

// Loads the BMP file |name| into |pixels|, unchanged: rows as stored
// (bottom row first), pixels as stored (blue, green, red). Accepts the file
// only when its header passes bmp_header_acceptable() and all image_size
// pixel bytes are present; bytes after them are never read. On success
// stores image_size in |size|; on failure leaves |size| alone. Prints nothing.
bool read_bmp(const std::string& name, std::int32_t width, std::int32_t height,
              std::uint16_t bit_count, std::uint8_t* pixels,
              std::uint32_t capacity, std::uint32_t& size);

#endif  // SCANTAPE_CAPTURE_BMP_READER_H_
