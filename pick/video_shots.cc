#include "pick/video_shots.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "capture/grid_geometry.h"
#include "capture/grid_search.h"
#include "capture/grid_stretch.h"
#include "companion/recording_name.h"
#include "pick/platform.h"
#include "pick/video_camera.h"
#include "pick/video_frame_judge.h"
#include "pick/video_judging.h"
#include "pick/video_stretches.h"

namespace {

constexpr auto kVideoProgressInterval = std::chrono::milliseconds(100);
// The decoded frames in flight, queued or being judged, take at most about
// this many bytes (but always a few frames).
constexpr std::uint64_t kFramesInFlightBytes = std::uint64_t{24} << 20;
constexpr std::size_t kFewestFramesInFlight = 3;
// The pictures the judging threads of a recording hold at once take at
// most about this many bytes (but there is always one thread): each holds
// a converted frame and a field's half-height picture, beside the decoded
// frame it converts. With the frames in flight, a 720 x 576 recording is
// judged in about 64 MiB and a 3840 x 2160 one in about 256 MiB, whatever
// the -j asked: 3 threads for the first, 1 for the second.
constexpr std::uint64_t kJudgingPicturesBytes = std::uint64_t{8} << 20;
// The same for a camera's recording, whose every frame is converted whole
// and costs a camera map's fit: 2 threads for 1920 x 1080, 4 for
// 1280 x 720, the recording then judged in about 120 MiB at most.
constexpr std::uint64_t kCameraJudgingPicturesBytes = std::uint64_t{24} << 20;
// The bytes one judging thread holds for a picture of |width| x |height|:
// 3 a pixel for the frame, 1.5 for a field, 1.5 for the decoded frame.
std::uint64_t judging_thread_bytes(std::int32_t width, std::int32_t height) {
  return std::uint64_t{6} * static_cast<std::uint64_t>(std::max(width, 1)) *
         static_cast<std::uint64_t>(std::max(height, 1));
}
// The judging threads for pictures of |width| x |height| when |jobs| are
// asked: as many as |budget| bytes hold, at least one, at most |jobs|.
unsigned judging_threads(unsigned jobs, std::int32_t width, std::int32_t height,
                         std::uint64_t budget) {
  const std::uint64_t fit = budget / judging_thread_bytes(width, height);
  return static_cast<unsigned>(
      std::clamp<std::uint64_t>(fit, 1, std::max(1u, jobs)));
}

// The frames in flight for |threads| judging threads, each frame
// |item_bytes| long: a frame for each thread and two more, within
// kFramesInFlightBytes (but always kFewestFramesInFlight).
std::size_t frames_in_flight(std::uint64_t item_bytes, unsigned threads) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      kFramesInFlightBytes / std::max<std::uint64_t>(1, item_bytes),
      kFewestFramesInFlight, std::uint64_t{threads} + 2));
}

// The frames between the decoder and the judging threads.
struct FrameQueue {
  std::mutex mutex;
  // A frame to judge, or the end: each wakes one judging thread, the end
  // all of them, so that a frame handed over never wakes every thread.
  std::condition_variable filled;
  // A frame judged and free again, for the decoding thread.
  std::condition_variable freed;
  std::deque<FrameInFlight*> full;
  std::vector<FrameInFlight*> free;
  bool ended = false;
};

// The rows of a |height|-row picture that judging at |geometry| reads: the
// grid rows that hold sampled cells, those inside the picture.
std::vector<std::int32_t> sampled_rows(const GridGeometry& geometry,
                                       std::int32_t height) {
  std::vector<std::int32_t> rows;
  for (std::size_t r = 0; r <= kLastSampledGridRow; ++r) {
    const std::int32_t y = mapped_row(geometry, kGridRowY[r]);
    if (y >= 0 && y < height &&
        std::find(rows.begin(), rows.end(), y) == rows.end())
      rows.push_back(y);
  }
  return rows;
}

// A frame read before the grid was settled in which no grid was found:
// its place in the recording, its shot and its time.
struct EarlyFrame {
  std::uint32_t ordinal = 0;
  std::uint32_t shot = 0;
  std::int64_t time_ms = 0;
};

// Judges |early|, the frames before the grid was settled that showed none,
// at the grid settled on later frames: the recording is read again from
// the start up to the last of them, one frame at a time, so that memory
// does not grow with how many there are. Each was counted as judged and
// not decoding; it is judged again as every frame is.
void judge_early_frames(const std::string& path, VideoJudging& judging,
                        const std::vector<EarlyFrame>& early) {
  std::string reason;
  const VideoHandle again = open_video(path, reason);
  if (!again) return;
  judging.reader = again.get();
  auto buffers = std::make_unique<JudgingBuffers>();
  FrameInFlight item;
  item.frame.picture = new_decoded_picture();
  std::size_t next = 0;
  for (std::uint32_t ordinal = 0;
       next < early.size() && item.frame.picture && !stop_requested() &&
       next_decoded_frame(*again, item.frame);
       ++ordinal) {
    if (ordinal != early[next].ordinal) continue;
    const EarlyFrame& e = early[next++];
    // The same frame as first read, or the stream is not read alike twice.
    if (item.frame.time_ms != e.time_ms) break;
    item.has_fields = item.frame.height >= 2;
    item.flagged = decoded_frame_has_fields(item.frame);
    item.shot = e.shot;
    {
      std::lock_guard<std::mutex> lock(judging.mutex);
      take_back_not_decoding(*judging.pile);
      --judging.pile->spans[judging.span].judged;
    }
    judge_in_flight(judging, item, *buffers);
  }
  item.frame.picture.reset();
  judging.reader = nullptr;
}

void judging_thread(VideoJudging& judging, FrameQueue& queue) {
  auto buffers = std::make_unique<JudgingBuffers>();
  for (;;) {
    FrameInFlight* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.filled.wait(lock,
                        [&] { return queue.ended || !queue.full.empty(); });
      if (queue.full.empty()) return;
      item = queue.full.front();
      queue.full.pop_front();
    }
    judge_in_flight(judging, *item, *buffers);
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.free.push_back(item);
    }
    queue.freed.notify_one();
  }
}

}  // namespace

void judge_video(const std::string& path, VideoHandle& video, unsigned jobs,
                 const PileGrid& grid, PileJudgement& pile, KeptCaptures& kept,
                 VideoRun& run, const VideoProgress& progress) {
  VideoReader& reader = *video;
  VideoJudging judging;
  judging.reader = &reader;
  judging.video = static_cast<std::uint32_t>(pile.videos.size());
  pile.videos.push_back(path);
  judging.pile = &pile;
  judging.kept = &kept;
  {
    VideoSpan span;
    span.first = shot_count(pile);
    span.video = judging.video;
    judging.span = pile.spans.size();
    pile.spans.push_back(span);
  }
  if (grid.given) {
    judging.found = true;
    judging.geometry = grid.geometry;
  }
  judging.check_split = !grid.given;
  pile.sizes.emplace_back();
  SizeGeometry* size = &pile.sizes.back();
  const std::uint32_t counted_before = pile.counted;

  FrameQueue queue;
  std::vector<std::unique_ptr<FrameInFlight>> items;
  std::size_t most_items = kFewestFramesInFlight;
  // The frames that settle the grid, held until it is settled, and the
  // pictures they are searched in; the frames before it is settled in
  // which no grid was found, judged again once the recording has been read.
  std::vector<EarlyFrame> early;
  std::vector<FrameInFlight*> held;
  std::vector<GridSearch> searches;
  VideoConverterHandle settling_converter;
  Frame settling_picture;
  VideoFields settling_fields;

  std::vector<std::thread> threads;
  // Set by the first frame's size.
  unsigned thread_count = 1;
  const auto start_threads = [&] {
    for (unsigned t = 0; t < thread_count; ++t) {
      try {
        threads.emplace_back(judging_thread, std::ref(judging),
                             std::ref(queue));
      } catch (const std::system_error&) {
        break;
      }
    }
  };
  // Hands a frame to the judging threads (judged here when there are none).
  std::unique_ptr<JudgingBuffers> here;
  const auto hand_over = [&](FrameInFlight* item) {
    if (threads.empty()) {
      if (!here) here = std::make_unique<JudgingBuffers>();
      judge_in_flight(judging, *item, *here);
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.free.push_back(item);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.full.push_back(item);
    }
    queue.filled.notify_one();
  };
  // Settles the grid on the held frames and hands them over.
  bool settling = !grid.given;
  const auto settle = [&] {
    settling = false;
    settling_converter.reset();
    settling_picture = Frame{};
    settling_fields = VideoFields{};
    if (!searches.empty() && !judging.camera) {
      const SettledGeometry settled = settle_geometry(searches);
      if (settled.found) {
        judging.found = true;
        judging.geometry = settled.geometry;
      }
    }
    size->found = judging.found;
    size->geometry = judging.geometry;
    judging.rows = sampled_rows(judging.geometry, size->height);
    judging.height = size->height;
    start_threads();
    for (FrameInFlight* item : held) hand_over(item);
    held.clear();
  };
  if (!settling) {
    size->found = true;
    size->geometry = grid.geometry;
  } else {
    settling_converter = new_video_converter();
  }
  // A picture searched for the grid while it is settled.
  const auto search_part = [&](const FrameInFlight& item, FramePart part) {
    Frame& picture = settling_picture;
    if (!convert_decoded_part(reader, *settling_converter, item.frame, part,
                              picture))
      return GridSearch{};
    return search_grid(picture.view(), GridSearchOptions{});
  };

  auto last_tick = std::chrono::steady_clock::now();
  std::string position;
  for (;;) {
    if (stop_requested()) break;
    FrameInFlight* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      if (queue.free.empty() && items.size() < most_items) {
        auto made = std::make_unique<FrameInFlight>();
        made->frame.picture = new_decoded_picture();
        if (made->frame.picture) {
          items.push_back(std::move(made));
          item = items.back().get();
        }
      }
      if (item == nullptr) {
        queue.freed.wait(lock, [&] { return !queue.free.empty(); });
        item = queue.free.back();
        queue.free.pop_back();
      }
    }
    if (!next_decoded_frame(reader, item->frame)) {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.free.push_back(item);
      break;
    }
    // Every frame that does not decode whole is judged by its fields,
    // whether or not the stream says it is interlaced: USB grabbers store
    // 576i as woven MJPEG frames with no such flag.
    item->has_fields = item->frame.height >= 2;
    const bool flagged = decoded_frame_has_fields(item->frame);
    item->flagged = flagged;
    const std::uint64_t item_bytes =
        std::uint64_t{3} * static_cast<std::uint64_t>(item->frame.width) *
        static_cast<std::uint64_t>(item->frame.height);
    if (run.frames == 0) {
      size->width = item->frame.width;
      size->height = item->frame.height;
      thread_count = judging_threads(jobs, item->frame.width,
                                     item->frame.height, kJudgingPicturesBytes);
      most_items = frames_in_flight(item_bytes, thread_count);
      if (!settling) {
        judging.rows = sampled_rows(judging.geometry, size->height);
        judging.height = size->height;
        start_threads();
      }
    }
    ++run.frames;
    ++size->shots;
    {
      std::lock_guard<std::mutex> lock(judging.mutex);
      VideoSpan& span = pile.spans[judging.span];
      item->shot = span.first + span.count;
      span.count += item->has_fields ? 2 : 1;
    }
    if (progress) position = video_shot_name(path, item->frame.time_ms, 0);
    if (settling) {
      GridSearch search = search_part(*item, FramePart::kWhole);
      if (!search.found && flagged)
        search = search_part(*item, FramePart::kTopField);
      if (!search.found && flagged)
        search = search_part(*item, FramePart::kBottomField);
      CellRule camera_rule = CellRule::kFixed;
      if (search.found) {
        held.push_back(item);
        searches.push_back(search);
        if (searches.size() >= kSettleShots || held.size() + 1 >= most_items)
          settle();
      } else if (searches.empty() && camera_try_due(early.size() + 1) &&
                 convert_decoded_part(reader, *settling_converter, item->frame,
                                      FramePart::kWhole, settling_picture) &&
                 camera_screen_rule(settling_picture.view(), camera_rule)) {
        // No axis-aligned grid in any frame so far, but a camera's screen:
        // every frame is judged at a camera map of its own, the frames
        // before this one again once the recording has been read.
        judging.camera = true;
        judging.found = true;
        thread_count =
            judging_threads(jobs, item->frame.width, item->frame.height,
                            kCameraJudgingPicturesBytes);
        most_items = frames_in_flight(item_bytes, thread_count);
        size->rule = camera_rule;
        settle();
        hand_over(item);
      } else {
        // No grid decodes anywhere in it: a frame before the transfer,
        // caught while redrawn, or one whose grid the search cannot find
        // (rows all alike), judged at the settled grid once it is known.
        early.push_back({run.frames - 1, item->shot, item->frame.time_ms});
        {
          std::lock_guard<std::mutex> lock(judging.mutex);
          count_shot(pile, frame_verdict(0), {}, item->shot);
          note_shot(judging, item->shot, item->frame.time_ms, 0, false, false);
          if (item->has_fields)
            note_shot(judging, item->shot + 1, item->frame.time_ms, 2, true,
                      false);
        }
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.free.push_back(item);
      }
    } else {
      hand_over(item);
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress && now - last_tick >= kVideoProgressInterval) {
      last_tick = now;
      std::unique_lock<std::mutex> lock(judging.mutex);
      const std::uint8_t found = frames_found_in_a_row(pile.tally);
      lock.unlock();
      progress(position, found);
    }
  }
  if (settling) settle();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.ended = true;
  }
  queue.filled.notify_all();
  for (std::thread& thread : threads) thread.join();
  // The decoder's pictures go back before the reader is closed.
  items.clear();
  run.decode_errors = video_decode_errors(reader);
  run.last_error = video_last_error(reader);
  // The recording is closed before it is read again for the early frames,
  // so that two decoders are never held at once.
  judging.reader = nullptr;
  video.reset();
  if (judging.found && !early.empty() && !stop_requested())
    judge_early_frames(path, judging, early);
  finish_stretches(judging, *size);
  if (judging.camera)
    size->rule = judging.painted ? CellRule::kCameraClasses : CellRule::kCamera;
  forget_unnamed_shots(pile);
  // The recording is split when most of the failing pictures searched
  // decode at a grid a whole cell away: more than torn screens give.
  const std::uint32_t counted_here = pile.counted - counted_before;
  size->at_geometry = counted_here;
  size->split = size->at_other != 0 && 2 * size->at_other > judging.searched;
  if (size->split) pile.split = true;
  if (progress) {
    const std::uint8_t found = frames_found_in_a_row(pile.tally);
    progress(position, found);
  }
}
