/*
 * Turns the results of one capture check into text: a verdict line, then indented lines that give
 * the reasons and, in some cases, a command to run. capture_report takes one of two paths, by
 * whether the file was accepted as a capture, and the helpers append their lines to one shared
 * string. The pixels are not judged again here; the helpers word what the check already holds.
 * Their order matters, since some lines speak of what stands "above" or "below" them.
 * whole_pixel_fix keeps a move and a scaling from both being offered for one capture.
 */
#include "check/capture_report.h"

#include <cstdio>

#include "capture/frame_decoder.h"
#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"
#include "check/fix_commands.h"
#include "companion/shown_name.h"

namespace {

// At most this many invalid cells are listed one by one.
constexpr int kListedInvalidCells = 10;
// The grid at rest this close to the edge of the decoding window, or
// closer, is worth centring.
constexpr int kAlignmentSlack = 2;

constexpr std::uint8_t kPngLead[] = {0x89, 'P',  'N',  'G',
                                     0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kJpegLead[] = {0xFF, 0xD8, 0xFF};
constexpr std::uint8_t kGifLead[] = {'G', 'I', 'F', '8'};

template <std::size_t N>
bool lead_is(const CaptureRead& read, const std::uint8_t (&lead)[N]) {
  // A file too short to fill the pattern cannot match, and the bytes past lead_bytes are not
  // looked at. With three bytes read, the JPEG pattern can still match but the eight of PNG
  // cannot.
  if (read.lead_bytes < N) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (read.lead[i] != lead[i]) return false;
  return true;
}

// Where cell |cell| is judged: its row and column, and the pixel that
// judges it in the frame that |geometry| maps the canonical capture to.
std::string cell_place(int cell, const GridGeometry& geometry = {}) {
  const SamplingGrid grid = sampling_grid();
  const SamplePoint p = grid[static_cast<std::size_t>(cell)];
  // Cells are numbered row by row from 0, so with 40 columns cell 83 is row 83 / 40 = 2, column 83
  // % 40 = 3.
  return "cell " + std::to_string(cell) + " (row " +
         std::to_string(cell / kGridColumns) + ", column " +
         std::to_string(cell % kGridColumns) + ", pixel x " +
         std::to_string(mapped_column(geometry, p.x)) + " y " +
         std::to_string(mapped_row(geometry, p.y)) + ")";
}

std::string colour_words(const CellJudgement& c) {
  // The order is that of the bytes in a 24-bit BMP pixel.
  return "blue " + std::to_string(c.blue) + ", green " +
         std::to_string(c.green) + ", red " + std::to_string(c.red);
}

// The fix for a failing header field, when a common tool is the cause.
std::string field_fix(const BmpFieldCheck& check, const std::string& name,
                      bool grid_read) {
  const std::string field = check.field;
  // 108 and 124 bytes are the sizes of the version 4 and version 5 information headers; the
  // version 3 header has 40.
  if (field == "header_size" && (check.found == 108 || check.found == 124))
    return "ImageMagick's default BMP4/BMP5 header; write BMP3: " +
           convert_line(name, "-original.bmp");
  if (field == "bit_count" && check.found == 32)
    return "32 bits per pixel; write 24: ffmpeg -pix_fmt bgr24, or "
           "ImageMagick -type TrueColor";
  // A negative BMP height means that the rows run from the top down. With 480 needed, -480 is
  // caught here, while -400 falls through to the advice on size. This test has to come before the
  // general ones on height, or a flipped picture would be called one of another size.
  if (field == "height" && check.found == -check.needed)
    return "the picture is stored top-down; save it bottom-up: " +
           convert_line(name, "-original.bmp");
  // Once the picture's own grid has been read, the advice points there, because resizing the whole
  // picture need not bring its cells under the sampling grid.
  if ((field == "width" || field == "height") && grid_read)
    return "another picture size; scale it as the grid below shows";
  if (field == "width" || field == "height")
    return "another picture size; scale it: ffmpeg -vf scale=640:480, or " +
           convert_line(name, "-original.bmp");
  // An empty string tells report_reading to end the line after the found and needed values.
  return "";
}

// Explains why a file was not accepted, from the outside in: opening it, its format, its
// signature, its length, then its header fields. Several of these lines can appear for one file.
void report_reading(const CaptureCheck& check, std::string& out) {
  const CaptureRead& read = check.read;
  if (!read.opened) {
    out += "  cannot open the file: " + read.reason + "\n";
    return;
  }
  const bool other_format = lead_is(read, kPngLead) ||
                            lead_is(read, kJpegLead) || lead_is(read, kGifLead);
  if (other_format) {
    // The last choice needs no test of its own: one of the three patterns has matched, so what is
    // neither PNG nor JPEG is GIF.
    const char* kind = lead_is(read, kPngLead)    ? "PNG"
                       : lead_is(read, kJpegLead) ? "JPEG"
                                                  : "GIF";
    const char* extension = lead_is(read, kPngLead)    ? ".png"
                            : lead_is(read, kJpegLead) ? ".jpg"
                                                       : ".gif";
    const FrameGrid& g = check.grid;
    // The size is known only if the picture was read, so g.read is tested first.
    if (g.read &&
        (g.image.width != kCaptureWidth || g.image.height != kCaptureHeight)) {
      // Resized whole, its cells would not fall under the grid.
      out +=
          std::string("  a ") + kind + " picture of " +
          std::to_string(g.image.width) + " x " +
          std::to_string(g.image.height) + " pixels, not a BMP; " +
          (painted_rule(g.rule)
               ? "its cells are read by the grid below, painted from "
                 "classified cells"
           : camera_rule(g.rule) ? "its screen is read by the camera map below"
                                 : "scale it as the grid below shows") +
          "\n";
    } else {
      // Reached by a picture that already has the capture's size, where converting the format
      // leaves each cell in place, and by one whose size could not be read.
      out += std::string("  a ") + kind + " picture, not a BMP; convert it: " +
             convert_line(check.name, extension) + "\n";
    }
  } else if (read.lead_bytes >= 2 && !read.signature_ok) {
    // Both bytes are printed, hence the test for at least two. They are given in decimal, where 66
    // is B and 77 is M.
    out += "  signature is " + std::to_string(read.lead[0]) + " " +
           std::to_string(read.lead[1]) + ", needs 66 77 (\"BM\")\n";
  }
  // This stands outside the choice above, so a small PNG gets this line as well as the one that
  // names its format.
  if (read.file_bytes < kCaptureFileLength)
    out += "  the file has " + std::to_string(read.file_bytes) +
           " bytes, a capture needs " + std::to_string(kCaptureFileLength) +
           "\n";
  // Another format's bytes are no header: their fields would only mislead.
  if (!read.header_complete || other_format) return;
  for (const BmpFieldCheck& field : read.checks) {
    if (field.passes()) continue;
    out += "  header field " + std::string(field.field) + " is " +
           std::to_string(field.found) + ", needs " +
           std::to_string(field.needed);
    const std::string fix = field_fix(field, check.name, check.grid.read);
    if (!fix.empty()) out += ": " + fix;
    out += "\n";
  }
}

// Lists the invalid cells of a judgement. The geometry only affects the pixel positions printed: a
// judgement made at another grid must come with that grid's geometry, or the report would point to
// the wrong pixels of the picture.
void report_cells(const FrameJudgement& j, std::string& out,
                  const GridGeometry& geometry = {}) {
  if (j.invalid_cells == 0) {
    out += "  cells: all " + std::to_string(kSampledCells) + " valid\n";
    return;
  }
  out += "  cells: " + std::to_string(j.invalid_cells) + " of " +
         std::to_string(kSampledCells) + " invalid";
  // With 37 invalid cells the line ends in "the first 10:"; with exactly 10 the list is complete
  // and the words are left out.
  if (j.invalid_cells > kListedInvalidCells)
    out += ", the first " + std::to_string(kListedInvalidCells) + ":";
  out += "\n";
  int listed = 0;
  // The limit counts the cells listed, not those looked at, so valid cells in between do not use
  // it up.
  for (std::size_t cell = 0;
       cell < kSampledCells && listed < kListedInvalidCells; ++cell) {
    const CellJudgement& c = j.cells[cell];
    if (c.valid) continue;
    ++listed;
    // Only blue and red are named as faults. When blue is not high in an invalid cell, red is
    // taken as the cause.
    const char* fault = c.blue_high && c.red_high ? "blue and red are"
                        : c.blue_high             ? "blue is"
                                                  : "red is";
    out += "    " + cell_place(static_cast<int>(cell), geometry) + ": " +
           colour_words(c) + "; " + fault + " 128 or more\n";
  }
}

// Sets the stored and computed figures side by side and leaves the verdict to the first line.
// Control bytes 1, 0, 7 give 1 x 256 + 0 = 256 and frame 7, to be compared with the payload's sum.
void report_control(const FrameJudgement& j, std::uint8_t expected_frame,
                    std::string& out) {
  out += "  control block: stored sum " + std::to_string(j.control[0]) +
         " x 256 + " + std::to_string(j.control[1]) + " = " +
         std::to_string(stored_sum(j.control)) + ", computed sum " +
         std::to_string(j.payload_sum) + ", stored frame " +
         std::to_string(j.control[2]);
  // Zero means that no particular frame was asked for, as frame numbers start at 1.
  if (expected_frame != 0)
    out += ", expected frame " + std::to_string(expected_frame);
  // Cells that read as 0 alter the sums and the frame number too, so a mismatch here may only echo
  // the damage listed above.
  if (j.invalid_cells != 0) out += " (invalid cells read as 0)";
  out += "\n";
}

void report_margin(const CaptureCheck& check, std::string& out) {
  const FrameJudgement& j = check.judgement;
  // A negative cell number means that there is no valid cell to name. It has to be caught before
  // the cast below, which would turn -1 into a huge index.
  if (j.least_margin_cell < 0) {
    out += "  margin: no cell is valid\n";
    return;
  }
  const CellJudgement& c =
      j.cells[static_cast<std::size_t>(j.least_margin_cell)];
  // The judgement keeps the cell's margin but not the colour it came from, so that colour is found
  // by working out the margins again and comparing. On a tie blue is named before green, and green
  // before red: margins of 5, 5 and 40 name blue.
  const int blue = component_margin(c.blue);
  const int green = component_margin(c.green);
  const char* component = blue == c.margin    ? "blue"
                          : green == c.margin ? "green"
                                              : "red";
  out += "  margin: " + std::to_string(j.least_margin) + " levels, the " +
         component + " of " + cell_place(j.least_margin_cell) + ": " +
         colour_words(c);
  if (fragile_cell(c))
    out += "; fragile (" + std::to_string(kFragileMargin) +
           " levels or fewer from flipping)";
  out += "\n";
}

// A room in cells, with two decimals.
std::string cells_words(double cells) {
  // snprintf cuts the text off at the buffer's end rather than writing past it. A room of 0.254
  // prints as "0.25 of a cell".
  char text[48];
  std::snprintf(text, sizeof text, "%.2f of a cell", cells);
  return text;
}

// The whole-pixel move is the fix printed: it decodes when judged again,
// with room enough, and no scaled grid has more.
bool whole_pixel_fix(const CaptureCheck& check) {
  // The last clause lists the cases where no separately found grid competes with the move.
  // report_alignment tests the same conditions step by step before it prints the move, and
  // report_scale_fix stays silent when they hold, so a change to one must be made in the other, or
  // a capture could get two commands.
  const FrameGrid& g = check.grid;
  return check.best_verified && check.alignment.room_enough &&
         (!g.looked || g.given || !g.found || g.from_alignment);
}

// The window of whole-pixel offsets that decode, and the room left.
void alignment_window(const GridSearch& a, std::string& out) {
  // With no decoding offset there is no window, and its edges and centre must not be printed.
  if (a.decoding == 0) {
    out += "  alignment: no grid offset within " +
           std::to_string(kGridSearchReach) + " pixels decodes\n";
    return;
  }
  out += "  alignment: decodes with the grid moved by dx " +
         std::to_string(a.left) + " to " + std::to_string(a.right) + ", dy " +
         std::to_string(a.top) + " to " + std::to_string(a.bottom) +
         ", centre (" + std::to_string(a.best_dx) + ", " +
         std::to_string(a.best_dy) + ")";
  // The edges only bound the offsets that decode, and there may be gaps inside. For dx 2 to 8 and
  // dy -1 to 1 the rectangle holds 7 x 3 = 21 offsets; if 20 decode, the line says so.
  if (!a.whole())
    out += "; only " + std::to_string(a.decoding) + " offsets of that " +
           "rectangle decode";
  out += "\n";
  out += "  room: from the centre the grid may move " + std::to_string(a.room) +
         (a.room == 1 ? " pixel" : " pixels") + " every way and still decode\n";
}

// Prints the window, then decides whether a move is worth giving. The advice is one sentence built
// in two halves: the first says how the grid sits and ends open, and the second gives either the
// reason for no command or the command itself. Any path added after the first half must therefore
// finish the line.
void report_alignment(const CaptureCheck& check, std::string& out) {
  const GridSearch& a = check.alignment;
  alignment_window(a, out);
  if (a.decoding == 0) return;
  // With a slack of 2, a capture that decodes with room 3 ends here, while one with room 2 goes on
  // to be centred.
  if (a.at_rest && a.rest_room > kAlignmentSlack) return;
  // Nothing to move: a line that moves nothing is never printed.
  if (a.best_dx == 0 && a.best_dy == 0) return;
  if (a.at_rest)
    out += "  the grid sits near the edge of that window; ";
  else if (a.rest_inset() >= 0 && check.judgement.invalid_cells != 0) {
    // No move mends damaged cells under a grid that sits where it should.
    out +=
        "  the grid at rest lies inside that rectangle but does not "
        "decode: the fault is in pixels it samples (see the cells above), "
        "not in where the picture sits\n"
        "  cells damaged: capture this frame again\n";
    // This advice is complete in itself, so no second half may follow.
    return;
  } else if (a.rest_inset() >= 0)
    // Offsets all round the grid at rest decode, so the picture sits where
    // it should: what fails is a pixel or two under the grid at rest.
    out +=
        "  the grid at rest lies inside that rectangle but does not "
        "decode: the fault is in pixels it samples (see the cells above), "
        "not in where the picture sits; to step round them, ";
  else
    out += "  it decodes only with the grid moved; ";
  // A move that failed when judged again is useless whatever its room, so this is tested before
  // the room is.
  if (!check.best_verified) {
    out +=
        "but the moved picture did not decode when judged again, so no "
        "command is given\n";
    return;
  }
  if (!a.room_enough) {
    out += "but the moved grid has too little room to trust (" +
           cells_words(a.room_least_cells) + "), so no move is given\n";
    return;
  }
  // The same found grid makes whole_pixel_fix false, which leaves report_scale_fix to give the
  // command that this sentence promises.
  if (check.grid.looked && check.grid.found && !check.grid.given &&
      !check.grid.from_alignment) {
    out +=
        "but the grid found above has more room than any whole-pixel "
        "move, so it is scaled instead, as below\n";
    return;
  }
  // The name becomes part of a command line, where a newline or an escape character would break
  // the text that the user copies.
  if (has_control_characters(check.name)) {
    out +=
        "centre the picture; rename the file first: its name holds "
        "control characters\n";
    return;
  }
  out += "centre the picture, in the capture's folder, with:\n";
  // The offsets move the grid, but the command moves the picture, hence the minus signs. If the
  // grid decodes when moved by 9, the picture has to move by -9 to lie under the grid at rest.
  out += ffmpeg_align_line(check.name, -a.best_dx, -a.best_dy) + "\n";
}

const char* edge_words(FrameEdge edge) {
  // There is no default case, so a compiler that warns about unhandled enumerators will point out
  // an edge added later.
  switch (edge) {
    case FrameEdge::kLeft:
      return "left";
    case FrameEdge::kRight:
      return "right";
    case FrameEdge::kTop:
      return "top";
    case FrameEdge::kBottom:
      return "bottom";
    case FrameEdge::kNone:
      break;
  }
  return "";
}

// A name that is not among the checks gives 0, which the caller cannot tell from a stored 0.
std::int64_t header_field(const CaptureRead& read, const std::string& name) {
  for (const BmpFieldCheck& field : read.checks)
    if (name == field.field) return field.found;
  return 0;
}

// ffmpeg's BMP decoder reads the file: it takes a file size beyond the
// file's bytes for the bytes there are, and 14 or the information header's
// size plus 14 as unset, but refuses one that ends within the headers.
bool ffmpeg_reads_bmp(const CaptureRead& read) {
  if (!read.header_complete) return false;
  std::int64_t size = header_field(read, "file_size");
  const auto bytes = static_cast<std::int64_t>(read.file_bytes);
  // With a 40-byte information header and data at 54, a file_size of 14 or 54 counts as unset and
  // is replaced by nearly the whole file, which passes. A file_size of 40 is taken at its word,
  // ends before the data and is refused.
  if (size > bytes) size = bytes;
  if (size == 14 || size == header_field(read, "header_size") + 14)
    size = bytes - 2;
  return size > header_field(read, "data_offset");
}

// The room at a grid that decodes, in pixels and in cells, and whether a
// searched decode may count there.
std::string room_words(const GridRoom& room) {
  std::string out = "  room: the cells read the same with the grid moved " +
                    grid_figure(room.x_pixels) + " pixels (" +
                    cells_words(room.x_cells) + ") across and " +
                    grid_figure(room.y_pixels) + " pixels (" +
                    cells_words(room.y_cells) + ") down, either way, " +
                    "or scaled by " + grid_figure(room.x_percent) + " % and " +
                    grid_figure(room.y_percent) + " %";
  // The flag decides; the constant only fills in the words.
  if (!room.enough)
    out += "; too little for a decode found by searching, which needs " +
           cells_words(kLeastRoomCells) + " on every axis";
  return out + "\n";
}

// Which rule read a frame by its own light, and the margin it had.
std::string classes_words(const FrameGrid& g) {
  char margin[16];
  // A margin of 0.25 means that the cell nearest to being misread lies a quarter of the way from
  // the threshold to a population.
  std::snprintf(margin, sizeof margin, "%.2f", g.class_margin);
  return "  colours: read by " + cell_rule_name(g.rule) +
         ", not by scantape's colour rule: each cell classed against the "
         "frame's two populations of greenness, the least margin " +
         margin + " of the way from the threshold to a population (cell " +
         std::to_string(g.class_margin_cell) + "); " +
         "rectified captures are painted from classified cells\n";
}

// A camera's map: the cell area's corners and the lens term.
std::string camera_words(const FrameGrid& g) {
  return camera_map_words(g.camera_corners, g.camera_map.k1);
}

// The room of a camera map, in cells along its lattice.
std::string camera_room_words(const FrameGrid& g) {
  // The first two figures are measured for this picture, but the one for single corners is the
  // fixed least room.
  return "  room: the cells read the same with the lattice moved " +
         cells_words(g.room.x_cells) + " across and " +
         cells_words(g.room.y_cells) +
         " down, either way, and with each corner of the cell area moved " +
         cells_words(kLeastRoomCells) + " on its own\n";
}

// Gives the scaling command, or the first reason that rules it out. report_scale_fix has already
// made sure that a grid was found and decodes. Each test below ends the report with its own line,
// so the command is reached only when all of them are passed.
void report_fix(const CaptureCheck& check, std::string& out) {
  const FrameGrid& g = check.grid;
  // A camera's rule can also be a painted one, which changes only what --rectify is said to write.
  if (camera_rule(g.rule)) {
    out +=
        std::string(
            "  a camera's picture: no ffmpeg scaling undoes its "
            "perspective and lens, so no command is given; --rectify DIR "
            "writes ") +
        (painted_rule(g.rule) ? "a capture painted from classified cells"
                              : "scantape's capture through the camera map") +
        "\n";
    return;
  }
  if (g.rule == CellRule::kClasses) {
    out +=
        "  no scaling of these pixels passes scantape's colour rule, so no "
        "command is given; --rectify DIR writes a capture painted from "
        "classified cells\n";
    return;
  }
  // Two grids a whole cell apart would show different cells, and both decode, so a command would
  // have to guess between them.
  if (g.ambiguous) {
    out += "  the grid is ambiguous: it also decodes with the cells at " +
           grid_rectangle_text(g.other) +
           ", a whole cell away, so no command is given\n";
    return;
  }
  if (!g.room.enough) {
    out +=
        "  the grid has too little room for a scaling to be trusted, so no "
        "command is given\n";
    return;
  }
  // g.fix is used only beyond this point, once a scaling has been shown to decode.
  if (!g.fixed) {
    out +=
        "  no scaling to 640 x 480 was shown to decode when judged in "
        "memory, so no command is given\n";
    return;
  }
  if (has_control_characters(check.name)) {
    out +=
        "  scale it to scantape's capture; rename the file first: its name "
        "holds control characters\n";
    return;
  }
  const ImageKind kind =
      g.read ? g.image.kind : ImageKind::kBmp;  // else the capture itself
  // The header test applies to BMP files alone; the fields it reads mean nothing for a picture in
  // another format.
  if (kind == ImageKind::kBmp && !ffmpeg_reads_bmp(check.read)) {
    out += "  ffmpeg refuses this BMP: its header's file_size " +
           std::to_string(header_field(check.read, "file_size")) +
           " ends within its headers; --rectify DIR writes scantape's "
           "capture of it\n";
    return;
  }
  out += "  scale it to scantape's capture, in the picture's folder, with:\n";
  out += ffmpeg_scale_line(check.name, kind, g.fix, g.width, g.height) + "\n";
}

// Describes the search for the cells in the picture's own pixels. Each outcome returns as soon as
// it is worded: not a picture, no grid, a camera's map, a grid cut by the edge, then a grid that
// decodes or does not.
void report_grid(const CaptureCheck& check, std::string& out) {
  const FrameGrid& g = check.grid;
  if (!g.looked) return;
  if (!check.read.accepted() && !g.read) {
    out += "  not read as a picture either: " + g.image.reason + "\n";
    return;
  }
  // An accepted capture gets its window from report_alignment instead, so printing it here as well
  // would repeat it.
  if (!check.read.accepted() && g.aligned) alignment_window(g.alignment, out);
  if (!g.found) {
    // A miss is named only where the whole grid lies in the picture: one
    // running past its edge says nothing about the frame.
    if (!g.nearest_inside) {
      out += "  no grid found\n";
      return;
    }
    const FrameJudgement& n = g.nearest_judgement;
    out += "  no grid found: the nearest miss puts the cells at " +
           grid_rectangle_text(g.nearest);
    if (n.invalid_cells != 0)
      out += ", where " + std::to_string(n.invalid_cells) + " of " +
             std::to_string(kSampledCells) +
             " cells are invalid; the control block there holds";
    else
      out += ", where every cell is valid but the control block holds";
    // This tail completes either wording above, so both have to end where a sum can follow.
    out += " sum " + std::to_string(stored_sum(n.control)) + " and frame " +
           std::to_string(n.control[2]) + ", the payload's sum is " +
           std::to_string(n.payload_sum);
    if (n.invalid_cells != 0) out += " (invalid cells read as 0)";
    out += "\n";
    return;
  }
  // A camera's map has no upright rectangle, so this returns before the line that prints one.
  if (g.camera) {
    out += camera_words(g);
    out += "  at that map: decodes as frame " + std::to_string(g.frame) + "\n";
    if (painted_rule(g.rule)) out += classes_words(g);
    out += camera_room_words(g);
    return;
  }
  out += "  grid: 40 x 25 cells at " + grid_rectangle_text(g.geometry) +
         (g.given ? ", as given\n" : "\n");
  if (g.cut != FrameEdge::kNone) {
    out += std::string("  at that grid: the frame's ") + edge_words(g.cut) +
           " edge cuts the grid\n";
    return;
  }
  if (g.frame != 0) {
    out += "  at that grid: decodes as frame " + std::to_string(g.frame) + "\n";
    if (g.rule == CellRule::kClasses) out += classes_words(g);
    out += room_words(g.room);
  } else {
    out += "  at that grid: does not decode\n";
    // The cells were judged at this grid, so its geometry goes along to name pixels of this
    // picture.
    report_cells(g.judgement, out, g.geometry);
    report_control(g.judgement, check.expected_frame, out);
    return;
  }
}

// The scaling fix, when the grid decodes the frame and scantape does not
// read the file as it is, nor after a whole-pixel move.
void report_scale_fix(const CaptureCheck& check, std::string& out) {
  const FrameGrid& g = check.grid;
  if (!g.looked || !g.found || g.cut != FrameEdge::kNone || g.frame == 0)
    return;
  if (decoded_frame(check) != 0) return;
  // A move is enough only for a file that is already accepted as a capture. A refused file stays
  // refused after it and still needs the scaling.
  if (check.read.accepted() && whole_pixel_fix(check)) return;
  report_fix(check, out);
}
}  // namespace

std::string camera_map_words(const std::array<MapPoint, 4>& corners,
                             double k1) {
  std::string out =
      "  camera: 40 x 25 cells, no axis-aligned grid; the cell "
      "area's corners at";
  // The names carry their own separators and must stay in the order of the corners passed in.
  const char* names[4] = {" top left ", ", top right ", ", bottom right ",
                          ", bottom left "};
  for (std::size_t i = 0; i < 4; ++i) {
    char at[64];
    std::snprintf(at, sizeof at, "%s(%.1f, %.1f)", names[i], corners[i].x,
                  corners[i].y);
    out += at;
  }
  char lens[96];
  // The limits themselves count as none: k1 of 0.005 prints "+0.005 (none to speak of)", while
  // 0.006 is called pincushion and -0.006 barrel.
  std::snprintf(lens, sizeof lens, "; lens term k1 %+.3f (%s)\n", k1,
                k1 < -0.005  ? "barrel"
                : k1 > 0.005 ? "pincushion"
                             : "none to speak of");
  return out + lens;
}

std::string capture_report(const CaptureCheck& check) {
  // Lines meant for reading use this form of the name, while the helpers that print commands are
  // given the name as it is.
  const std::string shown = shown_name(check.name);
  std::string out = shown + ": ";
  const std::uint8_t frame = decoded_frame(check);
  const FrameJudgement& j = check.judgement;
  // The order decides the verdict: a file that was refused, then a frame that decoded, then bad
  // colours, and only then the control block, whose figures cannot be relied on while cells are
  // invalid.
  if (!check.read.accepted())
    out += read_error_line(shown);
  else if (frame != 0)
    out += "decodes as frame " + std::to_string(frame) +
           (capture_fragile(check) ? ", but is fragile" : "");
  else if (j.invalid_cells != 0)
    out += invalid_colour_line(shown);
  else
    out += control_error_line(shown, j.payload_sum, j.control);
  out += "\n";
  // For a refused file the judgement of its cells at rest is left out. The grid comes before the
  // scaling because report_reading refers to "the grid below".
  if (!check.read.accepted()) {
    report_reading(check, out);
    report_grid(check, out);
    report_scale_fix(check, out);
    return out;
  }
  report_cells(j, out);
  report_control(j, check.expected_frame, out);
  // A whole frame, but another one: the order is wrong, not the grid.
  const std::uint8_t held = j.stored_frame();
  if (frame == 0 && check.expected_frame != 0 && held != 0) {
    out += "  holds frame " + std::to_string(held) + ", not frame " +
           std::to_string(check.expected_frame) +
           ": the captures are out of order or one is missing\n";
    // The search for a grid and the scaling are left out here, since neither can turn one frame
    // into another.
    report_margin(check, out);
    report_alignment(check, out);
    return out;
  }
  report_margin(check, out);
  // The grid is reported before the alignment, which may speak of "the grid found above", and the
  // scaling comes last, where that same line promises it "below".
  report_grid(check, out);
  if (!check.grid.given) report_alignment(check, out);
  report_scale_fix(check, out);
  return out;
}
