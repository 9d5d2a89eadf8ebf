/*
 * Turns a payload into a video file by streaming rendered screens to an ffmpeg child process, and
 * works out from the same plan what a reader of that video should find. The payload becomes a list
 * of picture runs, whole screens with torn ones between them; that list gives both the expected
 * frame numbers and times and the pixels sent. An encoder is started, fed and finished in that
 * order, and finishing also reaps the child after a failed send. The output is built under a
 * temporary name and renamed once complete, so a failed encoding leaves nothing new at the
 * requested path.
 */
#include "tests/support/video_recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/recording_simulator.h"

extern char** environ;

namespace {

// The sender's screen in rows of cells, redrawn top-down.
constexpr unsigned kRowsOfCells = static_cast<unsigned>(kScreenRows);

bool is_skipped(const VideoRecordingPlan& plan, unsigned number) {
  return std::find(plan.skipped.begin(), plan.skipped.end(), number) !=
         plan.skipped.end();
}

// The muxer ffmpeg is told to use, so that the temporary name needs no
// extension of its own.
const char* muxer(VideoEncoding encoding) {
  switch (encoding) {
    case VideoEncoding::kX264Mp4:
      return "mp4";
    case VideoEncoding::kX264Mkv:
    case VideoEncoding::kFfv1Mkv:
      return "matroska";
    case VideoEncoding::kX264Ts:
      return "mpegts";
    case VideoEncoding::kMjpegAvi:
      return "avi";
  }
  return "matroska";
}

bool is_x264(VideoEncoding encoding) {
  return encoding == VideoEncoding::kX264Mp4 ||
         encoding == VideoEncoding::kX264Mkv ||
         encoding == VideoEncoding::kX264Ts;
}

// ffmpeg's arguments: raw BGR pictures on standard input, the recording
// written to |output|.
std::vector<std::string> ffmpeg_arguments(const std::string& program,
                                          const VideoRecordingPlan& plan,
                                          const std::string& output) {
  // Two input pictures make one interlaced frame, so a plan of 25 fps feeds ffmpeg at 50 pictures
  // a second.
  const int rate = plan.interlaced ? 2 * plan.fps : plan.fps;
  std::vector<std::string> a = {
      program,
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "bgr24",
      "-s",
      std::to_string(plan.width) + "x" + std::to_string(plan.height),
      "-r",
      std::to_string(rate),
      "-i",
      "-"};
  std::string filters;
  // The conversion to 4:2:0 comes before the interlace filter, so chroma is subsampled within one
  // picture and never mixed between the two fields.
  if (is_x264(plan.encoding)) {
    filters = plan.limited_range
                  ? "scale=out_range=tv:out_color_matrix=bt601,format=yuv420p"
                  : "format=yuv420p";
  }
  if (plan.interlaced) {
    if (!filters.empty()) filters += ",";
    // With the low-pass off, each field keeps the unblended lines of a single picture; tff puts
    // the first picture of a pair in the top field.
    filters += "interlace=scan=tff:lowpass=off";
  }
  if (!filters.empty()) a.insert(a.end(), {"-vf", filters});
  switch (plan.encoding) {
    case VideoEncoding::kX264Mp4:
    case VideoEncoding::kX264Mkv:
    case VideoEncoding::kX264Ts:
      a.insert(a.end(),
               {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p"});
      if (plan.interlaced) a.insert(a.end(), {"-flags", "+ildct+ilme"});
      // These options only label the stream; the scale filter above has already converted the
      // values. The two must agree, or a decoder would expand the colours wrongly.
      if (plan.limited_range)
        a.insert(a.end(), {"-color_range", "tv", "-colorspace", "smpte170m"});
      if (plan.encoding == VideoEncoding::kX264Mp4)
        a.insert(a.end(), {"-movflags", "+faststart"});
      break;
    case VideoEncoding::kFfv1Mkv:
      a.insert(a.end(), {"-c:v", "ffv1"});
      break;
    case VideoEncoding::kMjpegAvi:
      a.insert(a.end(), {"-c:v", "mjpeg", "-q:v", "3"});
      break;
  }
  // The floor of 1 matters because ffmpeg takes 0 threads as leave to choose the number itself.
  a.insert(a.end(), {"-threads", std::to_string(std::max(1, plan.threads)),
                     "-f", muxer(plan.encoding), output});
  return a;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frame showing picture |picture|, and its presentation time.
std::int64_t frame_of(const VideoRecordingPlan& plan, std::int64_t picture) {
  // Interlaced pictures 6 and 7 both land in frame 3.
  return plan.interlaced ? picture / 2 : picture;
}
std::int64_t time_of(const VideoRecordingPlan& plan, std::int64_t frame) {
  // Rounded to the nearest millisecond: frame 7 at 30 fps is 233.33 ms, giving 233.
  return static_cast<std::int64_t>(
      std::llround(static_cast<double>(frame) * 1000.0 / plan.fps));
}

}  // namespace

bool start_picture_encoder(const std::vector<std::string>& arguments,
                           const std::string& log, PictureEncoder& encoder,
                           std::string& error) {
  int sockets[2];
  // Close-on-exec keeps the child from inheriting this process's end, which would hold its own
  // input open and hide the end of the stream from it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = "cannot make a socket pair";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers borrow from the argument strings, which outlive the spawn; the list must end with
  // a null pointer.
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so the first argument must be a path to the program. It
  // returns its error number instead of setting errno.
  const int spawned = posix_spawn(&encoder.pid, argv[0], &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy. While this one stayed open, sends after the child's death would
  // not fail and could block for good.
  close(sockets[1]);
  if (spawned != 0) {
    close(sockets[0]);
    error = "cannot start " + arguments[0];
    return false;
  }
  // ffmpeg reads nothing from this end.
  shutdown(sockets[0], SHUT_RD);
  encoder.input = sockets[0];
  return true;
}

namespace {

// A stream socket may accept only part of the bytes, so the loop advances by what was sent.
// MSG_NOSIGNAL turns a vanished reader into an error return rather than a signal.
bool send_all(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

bool send_picture(const PictureEncoder& encoder, const SimulatedFrame& frame) {
  return send_all(encoder.input, frame.pixels.data(), frame.pixels.size());
}

int finish_picture_encoder(PictureEncoder& encoder) {
  // Closing comes before waiting: ffmpeg ends its file when its input ends, so the opposite order
  // would wait forever.
  if (encoder.input >= 0) close(encoder.input);
  encoder.input = -1;
  int status = 0;
  while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool encoding_available(VideoEncoding encoding) {
  const std::string program = ffmpeg_program();
  if (program.empty()) return false;
  const char* encoder = is_x264(encoding)                     ? "libx264"
                        : encoding == VideoEncoding::kFfv1Mkv ? "ffv1"
                                                              : "mjpeg";
  // The spaces around the name make grep match a whole word of the encoder list, not part of a
  // longer name.
  const std::string command = "'" + program +
                              "' -hide_banner -encoders 2>/dev/null | grep -q "
                              "' " +
                              encoder + " '";
  return std::system(command.c_str()) == 0;
}

std::vector<PictureRun> recording_runs(const std::vector<std::uint8_t>& payload,
                                       const VideoRecordingPlan& plan) {
  // Rounds up: with 120 bytes a frame, 250 bytes need 3 frames.
  const std::size_t frames =
      (payload.size() + kFramePayload - 1) / kFramePayload;
  // All whole screens are listed first, so that tearing joins real neighbours, across a skipped
  // frame or from the end of one repeat to the start of the next.
  std::vector<Screen> screens;
  std::vector<unsigned> numbers;
  for (unsigned repeat = 0; repeat < plan.repeats; ++repeat) {
    for (std::size_t f = 0; f < frames; ++f) {
      const auto number = static_cast<unsigned>(f + 1);
      if (is_skipped(plan, number)) continue;
      // Zeroed for each frame, which pads the last one: of 250 bytes, frame 3 copies 10 and keeps
      // 110 zeros.
      std::uint8_t bytes[kFramePayload] = {};
      std::copy_n(
          payload.begin() + static_cast<std::ptrdiff_t>(f * kFramePayload),
          std::min(kFramePayload, payload.size() - f * kFramePayload), bytes);
      Screen screen = frame_screen(bytes, static_cast<std::uint8_t>(number));
      screen.border = plan.border;
      screens.push_back(screen);
      numbers.push_back(number);
    }
  }
  std::vector<PictureRun> runs;
  for (std::size_t s = 0; s < screens.size(); ++s) {
    if (s > 0) {
      for (unsigned k = 1; k <= plan.torn; ++k) {
        // Integer division rounds down: with 25 rows and 2 torn pictures, the steps show 8 and
        // then 16 new rows.
        const auto rows = static_cast<int>(kRowsOfCells * k / (plan.torn + 1));
        runs.push_back({drawn_over(screens[s - 1], screens[s], rows), 0, 1});
      }
    }
    runs.push_back({screens[s], numbers[s], plan.hold});
  }
  return runs;
}

VideoRecording make_video_recording(const std::vector<std::uint8_t>& payload,
                                    const VideoRecordingPlan& plan,
                                    const std::string& path) {
  VideoRecording recording;
  recording.path = path;
  // The expected data and missing numbers are filled in before anything can fail, so they are set
  // even in a result that carries an error.
  recording.frame_count = static_cast<unsigned>(
      (payload.size() + kFramePayload - 1) / kFramePayload);
  recording.payload = payload;
  recording.payload.resize(recording.frame_count * kFramePayload, 0);
  for (unsigned n = 1; n <= recording.frame_count; ++n)
    if (is_skipped(plan, n)) recording.missing.push_back(n);
  const std::string program = ffmpeg_program();
  if (program.empty()) {
    recording.error = "the ffmpeg program is not installed";
    return recording;
  }
  // A hold of 0 would put a showing's last picture before its first, and an odd height cannot
  // split into two equal fields.
  if (plan.width < 1 || plan.height < 1 || plan.fps < 1 || plan.hold < 1 ||
      (plan.interlaced && plan.height % 2 != 0)) {
    recording.error = "the plan gives no pictures to record";
    return recording;
  }

  const std::vector<PictureRun> runs = recording_runs(payload, plan);
  std::int64_t pictures = 0;
  // With a hold of 12 and 2 torn pictures, screen 1 covers pictures 0 to 11 and screen 2 covers 14
  // to 25; interlaced, those are frames 0 to 5 and 7 to 12.
  for (const PictureRun& run : runs) {
    if (run.number != 0)
      recording.showings.push_back({run.number, frame_of(plan, pictures),
                                    frame_of(plan, pictures + run.pictures - 1),
                                    0, 0});
    pictures += run.pictures;
  }
  // Fields come in pairs: an odd last field is shown once more.
  const bool pad = plan.interlaced && pictures % 2 != 0;
  // The extra field completes the last frame, so showings already computed stay right: 25 pictures
  // become 26, and pictures 24 and 25 share frame 12.
  if (pad) ++pictures;
  recording.video_frames = plan.interlaced ? pictures / 2 : pictures;
  for (ScreenShowing& showing : recording.showings) {
    showing.first_ms = time_of(plan, showing.first_frame);
    showing.last_ms = time_of(plan, showing.last_frame);
  }

  const std::string part = path + ".part";
  const std::string log = path + ".log";
  PictureEncoder encoder;
  if (!start_picture_encoder(ffmpeg_arguments(program, plan, part), log,
                             encoder, recording.error))
    return recording;
  bool sent = true;
  SimulatedFrame frame;
  for (std::size_t r = 0; r < runs.size() && sent; ++r) {
    frame = render_screen(runs[r].screen, plan.width, plan.height,
                          plan.placement, plan.resampling);
    // The padding field repeats the last run's picture, matching the count above.
    const unsigned count = runs[r].pictures + (pad && r + 1 == runs.size());
    for (unsigned i = 0; i < count && sent; ++i)
      sent = send_picture(encoder, frame);
  }
  // Waiting comes before reading the log, since ffmpeg may write messages until it exits.
  const int status = finish_picture_encoder(encoder);
  const std::string messages = file_text(log);
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  if (!sent || status != 0) {
    recording.error = "ffmpeg failed (exit status " + std::to_string(status) +
                      ")" + (messages.empty() ? "" : ": " + messages);
    std::filesystem::remove(part, ignored);
    return recording;
  }
  // The cut changes only the file: the frame count, showings and missing numbers still describe
  // the whole recording.
  if (plan.cut_at > 0 && plan.cut_at < 1) {
    std::error_code error;
    const auto size = std::filesystem::file_size(part, error);
    if (!error)
      std::filesystem::resize_file(
          part,
          static_cast<std::uintmax_t>(static_cast<double>(size) * plan.cut_at),
          error);
    if (error) {
      recording.error = "cannot cut " + part + ": " + error.message();
      std::filesystem::remove(part, ignored);
      return recording;
    }
    recording.cut = true;
  }
  std::error_code error;
  // The temporary file sits beside its target, so this is a rename within one directory, and it
  // replaces an existing file on POSIX.
  std::filesystem::rename(part, path, error);
  if (error) {
    recording.error = "cannot name " + path + ": " + error.message();
    std::filesystem::remove(part, ignored);
    return recording;
  }
  recording.ok = true;
  return recording;
}
