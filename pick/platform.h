#ifndef SCANTAPE_PICK_PLATFORM_H_
#define SCANTAPE_PICK_PLATFORM_H_

// The few things scantape-pick needs from the operating system beyond the
// standard library, each with a POSIX and a Windows branch.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "companion/file_key.h"

// True when standard error is a terminal, where a progress line may be
// redrawn in place.
bool standard_error_is_terminal();

// Creates |path| for writing, only if it does not exist yet, unbuffered
// and in binary mode. Null with errno set when it cannot be created
// (EEXIST when it exists).
std::FILE* create_new_file(const std::string& path);

// A file open for reading through no C library stream: threads opening
// many files at once then wait on none of the library's locks, and a read
// at an offset is one call to the system.
struct ReadOnlyFile {
  int descriptor = -1;
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
};

// Opens |path| for reading, in binary mode. False with errno set.
bool open_read_only(const std::string& path, ReadOnlyFile& file);

// Opens |path| for reading only when it is a regular file, with one open
// and its length told by the open file: a FIFO or a device is never waited
// on. False with errno set when it cannot be opened or told, and with
// |regular| false when it is no regular file (then it is not kept open).
// |key| is then the open file's (file_key()), told by the same look.
bool open_regular_file(const std::string& path, ReadOnlyFile& file,
                       std::uint64_t& length, bool& regular, FileKey& key);

// The length of open |file|; false when it cannot be told.
bool open_file_length(const ReadOnlyFile& file, std::uint64_t& length);

// Reads |bytes| bytes from |offset| on into |into|; false unless every one
// of them was read.
bool read_at(const ReadOnlyFile& file, std::uint64_t offset, void* into,
             std::size_t bytes);

// The number of the running process, to make names no other run uses.
unsigned long process_number();

// Renames |from| to |to| only when |to| does not exist, in one step where
// the file system allows it (link then unlink where it does not), so that a
// file that appeared at |to| is never replaced. False with |error| set
// (file_exists when |to| is there).
bool rename_no_replace(const std::string& from, const std::string& to,
                       std::error_code& error);

// A lock file held by this run alone; the system releases it when the
// process ends, however it ends.
struct HeldLock {
  std::string path;
  int descriptor = -1;
  void* handle = nullptr;
};

// Creates or opens |path| and locks it for this run alone. False when it
// cannot be locked: |in_use| tells that another run holds it, otherwise
// |error| says why.
bool take_lock(const std::string& path, HeldLock& lock, bool& in_use,
               std::error_code& error);

// Removes the lock file and releases the lock.
void release_lock(HeldLock& lock);

// Catches SIGINT, SIGTERM and SIGHUP (those not ignored when the run
// began) so that a stop can be asked for and the run can undo what it
// began, and ignores SIGXFSZ so that a write beyond the file-size limit
// fails as any other write error does.
void catch_stop_signals();

// True once one of the signals caught by catch_stop_signals() arrived: the
// run should stop as soon as it can, leaving things as they were.
bool stop_requested();

// When a stop was asked for, ends the process by that signal at its
// default disposition, so that the shell sees the signal; otherwise
// returns.
void end_if_stop_requested();

#endif  // SCANTAPE_PICK_PLATFORM_H_
