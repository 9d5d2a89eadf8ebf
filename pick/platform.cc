/*
 * Wraps the system calls that differ between Windows and POSIX: reading files by offset, creating
 * and renaming without replacing, a lock held by one run at a time, and stopping on a signal.
 * Failures come back as false or null, with the reason in errno or an error code where one is
 * kept. A stop signal is merely noted when it arrives; the program asks for it with
 * stop_requested() and ends through end_if_stop_requested() at a moment of its choosing.
 */
#include "pick/platform.h"

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#ifdef __MINGW32__
// Asks the C runtime to expand wildcards in operands before main, as the
// shell does on POSIX systems and as Windows users expect of a command-line
// program: scantape-pick shots\*.bmp. The runtime reads this one variable
// under this name.
extern "C" {
int _dowildcard = -1;
}
#endif

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

ReadOnlyFile::~ReadOnlyFile() {
  // A negative descriptor means that no file is open.
  if (descriptor < 0) return;
#ifdef _WIN32
  _close(descriptor);
#else
  close(descriptor);
#endif
}

bool open_read_only(const std::string& path, ReadOnlyFile& file) {
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  // Binary mode keeps the runtime from translating line ends and from taking a Ctrl-Z byte as the
  // end of the file.
  file.descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
#else
  file.descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  return file.descriptor >= 0;
}

// Opens |path| only if it is a regular file, and gives its length and a key made of device and
// file number, which is the same for two names of one file. When a status call fails after the
// open, the descriptor stays in |file| for its destructor to close.
bool open_regular_file(const std::string& path, ReadOnlyFile& file,
                       std::uint64_t& length, bool& regular, FileKey& key) {
  regular = false;
#ifdef _WIN32
  // Windows opens no FIFO by name: the file is looked at before it is
  // opened.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    errno = error ? error.value() : EINVAL;
    return false;
  }
  if (!open_read_only(path, file)) return false;
  struct _stat64 status;
  if (_fstat64(file.descriptor, &status) != 0) return false;
  regular = (status.st_mode & _S_IFREG) != 0;
#else
  // Opening a FIFO without a writer, or a device, does not wait.
  file.descriptor =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.descriptor < 0) return false;
  struct stat status;
  // Asking the descriptor, not the path, makes the answer hold for the very file that will be
  // read, even if the name is given to another one meanwhile.
  if (fstat(file.descriptor, &status) != 0) return false;
  regular = S_ISREG(status.st_mode);
#endif
  if (!regular || status.st_size < 0) {
#ifdef _WIN32
    _close(file.descriptor);
#else
    close(file.descriptor);
#endif
    // Without this the destructor would close the same number again, by then perhaps another
    // file's. errno is set after the close, which may change it.
    file.descriptor = -1;
    errno = EINVAL;
    return false;
  }
  length = static_cast<std::uint64_t>(status.st_size);
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(
          reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor)), &info) ==
      0)
    return false;
  key.device = info.dwVolumeSerialNumber;
  // Joins two 32-bit halves: high 1 and low 2 give 4294967298.
  key.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
#else
  key.device = static_cast<std::uint64_t>(status.st_dev);
  key.index = static_cast<std::uint64_t>(status.st_ino);
#endif
  return true;
}

// Asks the system anew, so a file that has grown or shrunk since it was opened gives its present
// length.
bool open_file_length(const ReadOnlyFile& file, std::uint64_t& length) {
#ifdef _WIN32
  struct _stat64 status;
  if (_fstat64(file.descriptor, &status) != 0 || status.st_size < 0)
    return false;
#else
  struct stat status;
  if (fstat(file.descriptor, &status) != 0 || status.st_size < 0) return false;
#endif
  length = static_cast<std::uint64_t>(status.st_size);
  return true;
}

// Reads all |bytes| or fails: reaching the end of the file early is a failure, and |into| may then
// be partly filled.
bool read_at(const ReadOnlyFile& file, std::uint64_t offset, void* into,
             std::size_t bytes) {
  auto* to = static_cast<unsigned char*>(into);
#ifdef _WIN32
  // This moves the descriptor's one file position, so two threads must not read through the same
  // descriptor at once; pread() below leaves the position alone.
  if (_lseeki64(file.descriptor, static_cast<__int64>(offset), SEEK_SET) < 0)
    return false;
  while (bytes > 0) {
    // _read() returns an int, so one call asks for at most 1 GiB: 2.5 GiB take at least three
    // calls.
    const unsigned part =
        static_cast<unsigned>(std::min<std::size_t>(bytes, 1u << 30));
    const int got = _read(file.descriptor, to, part);
    if (got <= 0) return false;
    to += got;
    bytes -= static_cast<std::size_t>(got);
  }
#else
  while (bytes > 0) {
    const ssize_t got =
        pread(file.descriptor, to, bytes, static_cast<off_t>(offset));
    // A signal before any byte arrived is no failure; the same part is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    bytes -= static_cast<std::size_t>(got);
    // A short read goes on where it ended: 60 of 100 bytes at offset 4096 leave 40 to read at
    // 4156.
    offset += static_cast<std::uint64_t>(got);
  }
#endif
  return true;
}

std::FILE* create_new_file(const std::string& path) {
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  const int fd =
      _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
             _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
#else
  // O_EXCL makes the check for an existing name and the creation one step, so of two runs creating
  // the same name one fails.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
#endif
  // Unbuffered, a write that fails shows at its own call and not at a later flush. The mode has to
  // be set before the stream is first used.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

unsigned long process_number() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool rename_no_replace(const std::string& from, const std::string& to,
                       std::error_code& error) {
  error.clear();
#ifdef _WIN32
  const std::wstring wide_from = std::filesystem::path(from).wstring();
  const std::wstring wide_to = std::filesystem::path(to).wstring();
  // Without flags the move neither replaces an existing file nor copies to another volume; both
  // cases fail.
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0) != 0) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
    error = std::make_error_code(std::errc::file_exists);
  else
    error = std::error_code(static_cast<int>(code), std::system_category());
  return false;
#else
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return true;
  // These codes mean that the kernel or the file system cannot do this kind of rename, so the link
  // below is tried. Any other, such as EEXIST, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
#endif
  // No one-step rename here: a link cannot replace what is there either.
  if (link(from.c_str(), to.c_str()) != 0) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  // Both names now lead to the same file. If the old one cannot be removed, the new one is taken
  // away again, so that a failure leaves the file under its old name.
  if (unlink(from.c_str()) != 0) {
    error = std::error_code(errno, std::generic_category());
    unlink(to.c_str());
    return false;
  }
  return true;
#endif
}

// Lock attempts when the lock file is replaced under a run that opened it.
constexpr int kLockTries = 10;

// Does not wait. False with |in_use| set means another run has the lock; false with |error| set
// means the lock could not be tried.
bool take_lock(const std::string& path, HeldLock& lock, bool& in_use,
               std::error_code& error) {
  in_use = false;
  error.clear();
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  // No sharing: a second run cannot open it while this one has it, and it
  // goes when the handle is closed, even by the end of the process.
  HANDLE file = CreateFileW(
      wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
      in_use = true;
    else
      error = std::error_code(static_cast<int>(code), std::system_category());
    return false;
  }
  lock.path = path;
  lock.handle = file;
  return true;
#else
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = std::error_code(errno, std::generic_category());
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept before close(), which may change errno.
      const int code = errno;
      close(fd);
      if (code == EWOULDBLOCK) {
        in_use = true;
      } else {
        error = std::error_code(code, std::generic_category());
      }
      return false;
    }
    // The run that held it may have removed it before this one locked it:
    // the lock counts only on the file that still has the name.
    struct stat held, named;
    // Say one run opens the file, the holder then removes it and lets go, and a third run creates
    // a new one. The first would lock a file without a name while the third locks the new one, and
    // both would go on. Comparing device and file number catches this, and the loop opens the name
    // afresh.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      lock.path = path;
      lock.descriptor = fd;
      return true;
    }
    close(fd);
  }
  // The file was replaced at every attempt, so other runs are busy with it.
  in_use = true;
  return false;
#endif
}

void release_lock(HeldLock& lock) {
#ifdef _WIN32
  if (lock.handle != nullptr) CloseHandle(static_cast<HANDLE>(lock.handle));
  lock.handle = nullptr;
#else
  if (lock.descriptor >= 0) {
    // The name goes while the lock is still held. After the close, another run could already have
    // locked the file, and its name would be removed under it.
    unlink(lock.path.c_str());
    close(lock.descriptor);
  }
  // Makes a second release do nothing.
  lock.descriptor = -1;
#endif
}

namespace {

// The stop signal that arrived, or 0: set by the signal handler only.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int signal_number) {
  // A handler may do very little; storing a sig_atomic_t is allowed. A later signal overwrites an
  // earlier one.
  stop_signal = signal_number;
}

void catch_stop_signal(int signal_number) {
#ifdef _WIN32
  // A signal ignored when the program started, as under nohup, stays ignored. signal() tells the
  // former action only by replacing it, so it is put back afterwards.
  if (std::signal(signal_number, note_stop_signal) == SIG_IGN)
    std::signal(signal_number, SIG_IGN);
#else
  struct sigaction old_action;
  if (sigaction(signal_number, nullptr, &old_action) != 0 ||
      old_action.sa_handler == SIG_IGN)
    return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted go on after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
#endif
}

}  // namespace

void catch_stop_signals() {
  catch_stop_signal(SIGINT);
  catch_stop_signal(SIGTERM);
#ifndef _WIN32
  catch_stop_signal(SIGHUP);
  // With this signal ignored, a write beyond the file size limit fails with an error that can be
  // reported, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool stop_requested() { return stop_signal != 0; }

// Ends the process by the signal it received, so that its parent sees that cause and not an
// ordinary exit. Returns at once when none has arrived.
void end_if_stop_requested() {
  const int signal_number = static_cast<int>(stop_signal);
  if (signal_number == 0) return;
  // Death by a signal does not flush the C streams, so it is done first.
  std::fflush(nullptr);
  std::signal(signal_number, SIG_DFL);
#ifndef _WIN32
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  // A blocked signal would stay pending, and raise() would return with the process still running.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
#endif
  std::raise(signal_number);
}
