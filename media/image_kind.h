#ifndef SCANTAPE_MEDIA_IMAGE_KIND_H_
#define SCANTAPE_MEDIA_IMAGE_KIND_H_

// What kind of picture file a file is, from its first bytes, and whether
// its structure is whole, walked without decoding a pixel: the checks a
// file passes before the decoder sees it, and the size its header
// announces.

#include <cstddef>
#include <cstdint>

// The first bytes of a file that tell its kind: a PNG's signature.
constexpr std::size_t kImageKindBytes = 8;

// The kind of file, told from its first bytes.
enum class ImageKind { kBmp, kPng, kJpeg, kOther };

// The kind's name as reports show it: "BMP", "PNG", "JPEG" or "other".
const char* image_kind_name(ImageKind kind);

// Tells the kind of an image from its first |size| bytes.
ImageKind image_kind(const std::uint8_t* data, std::size_t size);

// Whether a file's bytes hold all the data its headers announce.
enum class ImageData { kWhole, kCutShort, kDamaged };

// Walks the |size| bytes of an image of |kind| without decoding pixels: a
// BMP must be as long as its header needs, a PNG's chunks must run to its
// IEND chunk, a JPEG's segments and scans to its end-of-image marker.
// kDamaged is a structure that is neither whole nor merely cut short; a
// kind other than these three is never whole.
ImageData image_data(ImageKind kind, const std::uint8_t* data,
                     std::size_t size);

// The size a BMP's or a PNG's header announces, read without the decoder,
// which refuses some huge sizes without saying them. False when the header
// is not there to read. A top-down BMP's height is given positive.
bool header_announced_size(ImageKind kind, const std::uint8_t* data,
                           std::size_t size, std::int64_t& width,
                           std::int64_t& height);

#endif  // SCANTAPE_MEDIA_IMAGE_KIND_H_
