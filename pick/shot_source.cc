#include "pick/shot_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "capture/camera_search.h"
#include "capture/capture_reader.h"
#include "companion/shot_list.h"
#include "media/image_file.h"

namespace {

// Bytes looked at for the size a PNG or JPEG file announces: a JPEG's frame
// header follows its metadata, which a camera may make long.
constexpr std::size_t kSizeLeadBytes = 64 * 1024;

std::uint32_t be16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 |
         static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[3]);
}

// The size a PNG's header chunk or a JPEG's frame header announces, from
// the file's first bytes; false when they do not tell it. The picture is
// decoded, and so checked whole, only when it is judged.
bool announced_size(const std::uint8_t* data, std::size_t size,
                    std::int32_t& width, std::int32_t& height) {
  const ImageKind kind = image_kind(data, size);
  std::uint32_t w = 0, h = 0;
  if (kind == ImageKind::kPng) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (size < 24 || be32(data + 12) != 0x49484452) return false;
    w = be32(data + 16);
    h = be32(data + 20);
  } else if (kind == ImageKind::kJpeg) {
    std::size_t at = 2;
    for (;;) {
      if (at + 4 > size || data[at] != 0xFF) return false;
      const std::uint8_t marker = data[at + 1];
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // Start-of-frame markers, not the Huffman, arithmetic-coding and
      // restart-interval ones that share their range.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
          marker != 0xC8 && marker != 0xCC) {
        if (at + 9 > size) return false;
        h = be16(data + at + 5);
        w = be16(data + at + 7);
        break;
      }
      if (marker == 0xD9 || marker == 0xDA) return false;
      at += 2 + be16(data + at + 2);
    }
  } else {
    return false;
  }
  if (!picture_size_acceptable(w, h)) return false;
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return true;
}

// The first bytes of file |name|, up to |limit|.
std::vector<std::uint8_t> lead_bytes(const std::string& name,
                                     std::size_t limit) {
  std::vector<std::uint8_t> bytes(limit);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// Why a picture the image reader refused is no shot. A file named as a BMP
// is told by what it holds instead, as a capture's refusal says it.
std::string picture_refusal(const std::string& name, const ImageRead& read,
                            const std::string& capture_reason) {
  if (has_bmp_extension(name)) return capture_reason;
  return read.reason;
}

// Room for a whole picture, given back on every path.
struct HeldRoom {
  PictureBudget* budget = nullptr;
  std::uint64_t bytes = 0;
  HeldRoom(PictureBudget& b, std::uint64_t n) : budget(&b), bytes(n) {
    take_budget(b, n);
  }
  ~HeldRoom() { give_budget(*budget, bytes); }
  HeldRoom(const HeldRoom&) = delete;
  HeldRoom& operator=(const HeldRoom&) = delete;
};

// The cost of a picture whose size is not known before it is read.
constexpr std::uint64_t kUnknownPictureCost =
    std::uint64_t{kMostPictureWidth} * kMostPictureHeight * 3 * 2;

// Sizes a shot of another length than a capture's from what its header
// tells: only a plain BMP of another size than a capture's.
bool look_from_probe(const BmpProbe& probe, ShotLook& look) {
  if (!probe.opened || probe.kind != BmpHeaderKind::kPlain ||
      (probe.layout.width == kCaptureWidth &&
       probe.layout.height == kCaptureHeight))
    return false;
  look.form = probe.whole ? ShotForm::kPlainBmp : ShotForm::kNotCapture;
  look.width = probe.layout.width;
  look.height = probe.layout.height;
  look.reason = probe.reason;
  return true;
}

}  // namespace

bool look_from_first(const FirstLook& first, ShotLook& look) {
  return first.probed && look_from_probe(first.probe, look);
}

void done_with_picture(Frame& frame) {
  if (frame.bgr.capacity() > kKeptPictureBytes) {
    frame = Frame{};
    return;
  }
  // The bytes stay as they are: a picture of the same size read next
  // overwrites them all, without clearing them first.
  frame.width = 0;
  frame.height = 0;
}

std::uint64_t picture_cost(const ShotLook& look) {
  const std::uint64_t frame_bytes = std::uint64_t{3} *
                                    static_cast<std::uint64_t>(look.width) *
                                    static_cast<std::uint64_t>(look.height);
  // The image reader holds its decoded copy beside the frame.
  return look.form == ShotForm::kPlainBmp ? frame_bytes : 2 * frame_bytes;
}

ShotLook look_at_shot(const std::string& name, SourceBuffers& buffers,
                      PictureBudget& budget, ShotVerdict& verdict) {
  ShotLook look;
  verdict = ShotVerdict{};
  // Only regular files are opened: opening a FIFO or a device could block.
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) {
    look.form = ShotForm::kUnreadable;
    look.reason = error ? error.message() : "not a regular file";
    verdict.kind = ShotKind::kUnreadable;
    verdict.reason = look.reason;
    return look;
  }
  // A file of another length than a capture's, when a plain BMP of another
  // size than the capture's, is no capture whatever else its header says:
  // sized from its header alone, with one open of it.
  std::error_code size_error;
  if (std::filesystem::file_size(name, size_error) != kCaptureFileLength &&
      look_from_probe(probe_bmp(name), look))
    return look;
  verdict = judge_shot(name, buffers.shot);
  const CaptureRead& read = buffers.shot.read;
  if (read.accepted() || !read.opened || read.file_bytes == 0) {
    look.form = verdict.kind == ShotKind::kUnreadable ? ShotForm::kUnreadable
                : read.accepted()                     ? ShotForm::kCapture
                                                      : ShotForm::kNotCapture;
    look.reason = verdict.reason;
    return look;
  }
  const std::string capture_reason = verdict.reason;
  verdict = ShotVerdict{};
  if (read.signature_ok) {
    const BmpProbe probe = probe_bmp(name);
    if (!probe.opened) {
      look.form = ShotForm::kUnreadable;
      look.reason = probe.reason;
      return look;
    }
    if (probe.kind == BmpHeaderKind::kPlain) {
      look.form = probe.whole ? ShotForm::kPlainBmp : ShotForm::kNotCapture;
      look.width = probe.layout.width;
      look.height = probe.layout.height;
      look.reason = probe.reason;
      return look;
    }
    if (probe.kind == BmpHeaderKind::kRefused) {
      look.form = ShotForm::kNotCapture;
      look.reason = capture_reason;
      return look;
    }
  }
  const std::vector<std::uint8_t> lead = lead_bytes(name, kSizeLeadBytes);
  if (announced_size(lead.data(), lead.size(), look.width, look.height)) {
    look.form = ShotForm::kPicture;
    return look;
  }
  // Another BMP layout, or a file whose size only decoding tells.
  HeldRoom room(budget, kUnknownPictureCost);
  ImageRead image;
  if (!read_image_file(name, buffers.frame, image)) {
    look.form = image.opened ? ShotForm::kNotCapture : ShotForm::kUnreadable;
    look.reason = picture_refusal(name, image, capture_reason);
    buffers.frame = Frame{};
    return look;
  }
  look.form = ShotForm::kPicture;
  look.width = buffers.frame.width;
  look.height = buffers.frame.height;
  buffers.frame = Frame{};
  return look;
}

bool shot_picture(const std::string& name, const ShotLook& look, Frame& frame,
                  std::string& reason) {
  if (look.form == ShotForm::kPlainBmp)
    return read_plain_bmp(name, frame, reason);
  ImageRead image;
  if (!read_image_file(name, frame, image)) {
    CaptureRead capture;
    CaptureRows rows;
    read_capture_rows(name, rows, capture);
    reason = picture_refusal(name, image, refusal_reason(capture));
    return false;
  }
  if (frame.width != look.width || frame.height != look.height) {
    // The file changed since it was looked at.
    reason = "changed while it was read";
    frame = Frame{};
    return false;
  }
  return true;
}

ShotVerdict judge_shot_at(const std::string& name, const ShotLook& look,
                          const GridGeometry& geometry, SourceBuffers& buffers,
                          PictureBudget& budget, CellRule rule) {
  ShotVerdict verdict;
  verdict.kind = ShotKind::kDoesNotDecode;
  ShotBuffers& shot = buffers.shot;
  // No control block read until the cells are judged.
  shot.judgement.control = {};
  std::string reason;
  if (camera_rule(rule)) {
    HeldRoom room(budget, picture_cost(look) * kClassesCostFactor);
    if (!shot_picture(name, look, buffers.frame, reason)) {
      verdict.kind = ShotKind::kNotCapture;
      verdict.reason = reason;
      return verdict;
    }
    CameraSearch& search = buffers.camera;
    search_camera(buffers.frame.view(), 0, search);
    done_with_picture(buffers.frame);
    if (!search.found) return verdict;
    shot.judgement = search.cells.judgement;
  } else if (rule == CellRule::kClasses) {
    HeldRoom room(budget, picture_cost(look) * kClassesCostFactor);
    if (!shot_picture(name, look, buffers.frame, reason)) {
      verdict.kind = ShotKind::kNotCapture;
      verdict.reason = reason;
      return verdict;
    }
    CellClasses classes;
    const bool classed = classify_cells(buffers.frame.view(), classes);
    done_with_picture(buffers.frame);
    FrameEdge cut;
    if (!classed ||
        !geometry_cell_pixels(classes.view(), geometry, shot.cells, cut))
      return verdict;
    judge_frame(shot.cells, shot.judgement);
  } else if (look.form == ShotForm::kPlainBmp) {
    if (!bmp_grid_cells(name, geometry, buffers.rows, shot.cells, reason)) {
      // A grid that falls outside the picture does not decode; a file
      // that changed into something else is no capture.
      if (reason != "grid outside the picture") {
        verdict.kind = ShotKind::kNotCapture;
        verdict.reason = reason;
      }
      return verdict;
    }
    judge_frame(shot.cells, shot.judgement);
  } else {
    HeldRoom room(budget, picture_cost(look));
    if (!shot_picture(name, look, buffers.frame, reason)) {
      verdict.kind = ShotKind::kNotCapture;
      verdict.reason = reason;
      return verdict;
    }
    FrameEdge cut;
    const bool inside = judge_at(buffers.frame.view(), geometry, shot.cells,
                                 shot.judgement, cut);
    // The frame's room is given back with the frame.
    done_with_picture(buffers.frame);
    if (!inside) return verdict;
  }
  verdict.frame = shot.judgement.stored_frame();
  if (verdict.frame != 0) verdict.kind = ShotKind::kCounts;
  return verdict;
}

ShotVerdict follow_shot_at(const std::string& name, const ShotLook& look,
                           const std::vector<CameraMap>& from,
                           std::size_t& used, SourceBuffers& buffers,
                           PictureBudget& budget) {
  ShotVerdict verdict;
  verdict.kind = ShotKind::kDoesNotDecode;
  ShotBuffers& shot = buffers.shot;
  shot.judgement.control = {};
  std::string reason;
  HeldRoom room(budget, picture_cost(look) * kClassesCostFactor);
  if (!shot_picture(name, look, buffers.frame, reason)) {
    verdict.kind = ShotKind::kNotCapture;
    verdict.reason = reason;
    return verdict;
  }
  CameraSearch& search = buffers.camera;
  for (used = 0; used < from.size(); ++used) {
    bool followed = false;
    follow_camera(buffers.frame.view(), from[used], 0, search, followed, false);
    if (!search.found || search.cells.judgement.stored_frame() == 0) continue;
    shot.judgement = search.cells.judgement;
    verdict.frame = shot.judgement.stored_frame();
    verdict.kind = ShotKind::kCounts;
    break;
  }
  done_with_picture(buffers.frame);
  return verdict;
}

bool shot_capture(const std::string& name, const ShotLook& look,
                  const GridGeometry& geometry, Frame& frame,
                  std::vector<std::uint8_t>& bytes, std::string& reason,
                  CellRule rule) {
  if (camera_rule(rule)) {
    if (!shot_picture(name, look, frame, reason)) return false;
    CameraSearch search;
    bool followed = false;
    if (look.followed)
      follow_camera(frame.view(), look.followed_from, 0, search, followed,
                    false);
    else
      search_camera(frame.view(), 0, search);
    if (!search.found) {
      reason = "its screen is no longer found as it was";
      return false;
    }
    write_capture_header(bytes);
    // Painted only where scantape's rule cannot read the pixels.
    if (search.cells.rule == CellRule::kFixed)
      rectify_camera_frame(frame.view(), search.map,
                           capture_file_pixels(bytes));
    else
      paint_classed_capture(search.cells.judgement, capture_file_pixels(bytes));
    return true;
  }
  if (rule == CellRule::kClasses) {
    if (!shot_picture(name, look, frame, reason)) return false;
    CellClasses classes;
    CellPixels cells;
    FrameEdge cut;
    FrameJudgement judgement;
    if (!classify_cells(frame.view(), classes) ||
        !geometry_cell_pixels(classes.view(), geometry, cells, cut)) {
      reason = "its cells are no longer classed as they were";
      return false;
    }
    judge_frame(cells, judgement);
    write_capture_header(bytes);
    paint_classed_capture(judgement, capture_file_pixels(bytes));
    return true;
  }
  if (look.form == ShotForm::kPlainBmp) {
    write_capture_header(bytes);
    return rectify_plain_bmp(name, geometry, capture_file_pixels(bytes),
                             reason);
  }
  if (!shot_picture(name, look, frame, reason)) return false;
  rectified_capture(frame.view(), geometry, bytes);
  return true;
}
