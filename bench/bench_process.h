#ifndef SCANTAPE_BENCH_BENCH_PROCESS_H_
#define SCANTAPE_BENCH_BENCH_PROCESS_H_

// Times whole programs for the benchmarks: each run a child process whose
// output is thrown away, so that writing it costs the same for every
// program compared.

#include <string>
#include <vector>

// One timed run of a program.
struct Sample {
  double seconds = 0;    // wall time from fork to exit
  long max_rss_kib = 0;  // peak resident set size
  int status = -1;       // exit status, -1 when it did not exit normally
};

// Runs |argv| (the program looked up on PATH unless it holds a slash) in
// |dir| with |input| on standard input and its standard output and error
// sent to /dev/null. |input| must fit in a pipe's buffer. Exit status 126
// means |dir| could not be entered, 127 that the program could not start.
Sample run_process(const std::vector<std::string>& argv,
                   const std::string& input, const std::string& dir);

// The absolute path of the program |path|, so that a run in another
// directory still finds it; false when there is no such file.
bool absolute_program(const char* path, std::string& absolute);

// Paints the largest transfer, 255 frames of fixed pseudo-random data, as
// |prefix|001.bmp to |prefix|255.bmp; false when a file cannot be written.
bool paint_largest_transfer(const std::string& prefix);

// The median of |values|: the middle one, or the mean of the two middle
// ones when their number is even. |values| must not be empty.
double median(std::vector<double> values);

#endif  // SCANTAPE_BENCH_BENCH_PROCESS_H_
