#ifndef SCANTAPE_CHECK_PLATFORM_H_
#define SCANTAPE_CHECK_PLATFORM_H_

// What scantape-check asks of the system beyond the standard library.

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
// full disk fails, and is reported as a file not written, instead of the
// signal SIGXFSZ ending the check with its report cut short and the
// temporary file left behind. Nothing where the signal does not exist.
void ignore_file_size_signal();

#endif  // SCANTAPE_CHECK_PLATFORM_H_
