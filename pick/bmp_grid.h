#ifndef SCANTAPE_PICK_BMP_GRID_H_
#define SCANTAPE_PICK_BMP_GRID_H_

// BMP shots of any size in the layouts capture chains write: 24 or 32 bits
// a pixel, uncompressed (32 bits also with the usual blue, green, red
// masks), rows stored bottom-up or top-down. At a known geometry only the
// 25 rows that the grid rows map to are read, so a pile of shots costs a
// small part of its bytes; the file's real length is checked against the
// header first, so a file cut short is never judged.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/frame_judge.h"
#include "capture/grid_geometry.h"
#include "media/bmp_layout.h"
#include "media/frame.h"

// What looking at a BMP file found.
struct BmpProbe {
  // The file could be opened and its length found.
  bool opened = false;
  BmpHeaderKind kind = BmpHeaderKind::kRefused;
  BmpLayout layout;
  std::uint64_t file_bytes = 0;
  // The file holds every byte its header announces.
  bool whole = false;
  // Why not opened or not whole, in a few words.
  std::string reason;
};

// What the first |got| bytes of a BMP file of |file_bytes| bytes tell
// (kBmpLongestHeaderBytes are enough): its layout, and whether it is whole.
BmpProbe probe_bmp_header(const std::uint8_t* header, std::size_t got,
                          std::uint64_t file_bytes);

// Opens regular file |name| and reads its header and its length.
BmpProbe probe_bmp(const std::string& name);

// The rows of one shot that the grid reads at a geometry, as blue, green,
// red: row r of the grid at r * width * 3. Kept by a judging thread and
// used again for every shot.
using BmpGridRows = std::vector<std::uint8_t>;

// Fills |cells| with the pixels that judge each sampled cell of plain BMP
// |name| at |geometry|, reading only the grid's rows into |rows|. False
// with |reason| when the file is not a plain BMP, is not whole, cannot be
// read, or when a mapped sample point falls outside the picture (reason
// "grid outside the picture").
bool bmp_grid_cells(const std::string& name, const GridGeometry& geometry,
                    BmpGridRows& rows, CellPixels& cells, std::string& reason);

// Reads plain BMP |name| whole into |frame|, its rows straight from the
// file, so that no more than the frame itself is held. False with |reason|
// as above, or "changed while it was read".
bool read_plain_bmp(const std::string& name, Frame& frame, std::string& reason);

// Makes the pixel data of the capture that scantape reads for plain BMP
// |name| at |geometry|: byte for byte what rectify_frame() makes of the
// picture read_plain_bmp() reads, but reading only the rows the canonical
// rows map to, in file order, a run of rows at a time, never the whole
// picture at once. False with |reason| as read_plain_bmp().
bool rectify_plain_bmp(const std::string& name, const GridGeometry& geometry,
                       std::span<std::uint8_t, kCapturePixelDataBytes> pixels,
                       std::string& reason);

#endif  // SCANTAPE_PICK_BMP_GRID_H_
