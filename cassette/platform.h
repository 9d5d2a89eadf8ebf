#ifndef SCANTAPE_CASSETTE_PLATFORM_H_
#define SCANTAPE_CASSETTE_PLATFORM_H_

// The few things scantape needs from the operating system beyond the
// standard library, each with a POSIX and a Windows branch.

#include <cstdio>
#include <string>

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
// full disk fails, instead of killing the process with SIGXFSZ. Nothing
// where the signal does not exist.
void ignore_file_size_signal();

// Creates |path| for writing in binary mode, unbuffered, only if no file of
// that name exists (EEXIST in errno then), so that two runs never share one
// temporary file. Until finish_temporary_file() is called, SIGINT, SIGTERM
// and SIGHUP (each unless ignored) remove the file before they end the
// process, as they would have ended it (POSIX only). Null with errno set
// when the file cannot be created.
std::FILE* create_temporary_file(const std::string& path);

// Ends what create_temporary_file() began, once the file is closed: with
// |target| not null, renames |path| to it, replacing a file of that name
// (a symbolic link is replaced, never written through); otherwise, or when
// the rename fails, removes |path|. True when the rename was asked for and
// done.
bool finish_temporary_file(const std::string& path, const std::string* target);

#endif  // SCANTAPE_CASSETTE_PLATFORM_H_
