#ifndef SCANTAPE_TESTS_SUPPORT_CHANCE_SWEEP_H_
#define SCANTAPE_TESTS_SUPPORT_CHANCE_SWEEP_H_

// Frames that show no whole screen, through every chain the test support
// paints: screens torn mid-redraw, screens with one or a few bad cells,
// noise and flat pictures, each held for several shots as a recording
// holds it. None holds a payload that decodes, so anything the grid search,
// scantape-check's grid, its fix line or a settled grid reads from them is
// a chance decode: wrong data that a tool would report, rectify, count or
// print as a fix.

#include <string>

// What a sweep met.
struct SweepCounts {
  int frames = 0;
  int shots = 0;
  // Frames of each kind.
  int torn = 0, damaged = 0, noise = 0, flat = 0;
  // Frames that went through x264 (only when ffmpeg can encode it).
  int x264 = 0;
  // Shots on which the search reported a decode, check's grid decoded
  // (what it reports and --rectify writes), check printed a fix line, and
  // a grid settled on a frame's shots read one of them (what pick counts).
  int searched_wrong = 0;
  int reported_wrong = 0;
  int fixed_wrong = 0;
  int counted_wrong = 0;
  // Decodes the search refused for want of room, and the most room any
  // of them had, in cells.
  int refused = 0;
  double most_refused_room = 0;
  // Whole screens through the same chains, as a check that the chains
  // carry screens at all: how many, and how many the search read right.
  int whole = 0;
  int whole_read = 0;
  // Torn screens whose own cells passed the sum, torn again: they show a
  // payload that decodes where the cells are, for the vote to outweigh.
  int torn_passing = 0;

  int wrong() const {
    return searched_wrong + reported_wrong + fixed_wrong + counted_wrong;
  }
};

// Sweeps |frames| frames on |threads| threads, the same frames for the
// same |start_value|; frames through x264 need ffmpeg and a |scratch|
// directory (none when empty).
SweepCounts run_chance_sweep(unsigned start_value, int frames,
                             const std::string& scratch, unsigned threads);

// The counts as one line of text.
std::string sweep_line(const SweepCounts& counts);

#endif  // SCANTAPE_TESTS_SUPPORT_CHANCE_SWEEP_H_
