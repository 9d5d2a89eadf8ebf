#include "cassette/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// The signals that end a run from outside, by a key or a kill.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The longest temporary path that the interrupt handler can hold: a K7
// name's folder (at most 32767 bytes) and the temporary file's own name.
constexpr std::size_t kMaxHandledPath = 32767 + 256;

// The handler's state, set only while the interrupt signals are blocked:
// the name to remove, and whether the file of that name is ours.
char interrupted_removal_path[kMaxHandledPath + 1];
volatile std::sig_atomic_t removal_armed = 0;

// Calls only what POSIX lists as safe in a signal handler: unlink, signal
// and raise. The signal is blocked while the handler runs, so the one
// raised here ends the process as soon as the handler returns.
extern "C" void remove_and_end(int signal_number) {
  if (removal_armed != 0) unlink(interrupted_removal_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterruptSignals) sigaddset(&set, s);
  return set;
}

// Signals that arrive between block_interrupts() and its undoing wait, so
// that the handler never sees a file half made ours or half given up.
sigset_t block_interrupts() {
  const sigset_t set = interrupt_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  return previous;
}

void arm_removal() {
  for (int s : kInterruptSignals) {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0) continue;
    // An ignored signal, as under nohup, stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = remove_and_end;
    sigemptyset(&handler.sa_mask);
    sigaction(s, &handler, nullptr);
  }
  removal_armed = 1;
}

void disarm_removal() {
  removal_armed = 0;
  for (int s : kInterruptSignals) {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0) continue;
    if (current.sa_handler == remove_and_end) std::signal(s, SIG_DFL);
  }
}

}  // namespace
#endif

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::FILE* create_temporary_file(const std::string& path) {
#ifdef _WIN32
  // The narrow names of the C library, as every other file of the run is
  // opened.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    std::remove(path.c_str());
    return nullptr;
  }
#else
  if (path.size() > kMaxHandledPath) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  const sigset_t previous = block_interrupts();
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE* file = nullptr;
  if (fd >= 0) {
    file = fdopen(fd, "wb");
    if (file == nullptr) {
      const int error = errno;
      close(fd);
      unlink(path.c_str());
      errno = error;
    } else {
      std::memcpy(interrupted_removal_path, path.c_str(), path.size() + 1);
      arm_removal();
    }
  }
  const int error = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  if (file == nullptr) return nullptr;
#endif
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool finish_temporary_file(const std::string& path, const std::string* target) {
#ifdef _WIN32
  // MoveFileEx replaces an existing file, which rename() in the C library
  // refuses to do on Windows.
  const bool renamed =
      target != nullptr && MoveFileExA(path.c_str(), target->c_str(),
                                       MOVEFILE_REPLACE_EXISTING) != 0;
  if (!renamed) std::remove(path.c_str());
#else
  const sigset_t previous = block_interrupts();
  const bool renamed =
      target != nullptr && std::rename(path.c_str(), target->c_str()) == 0;
  if (!renamed) unlink(path.c_str());
  disarm_removal();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
#endif
  return renamed;
}
