/*
 * Keeps up to kKeptPayloads captures for each frame number and lets payloads that gain votes
 * displace the one with the fewest. wants_capture() decides and keep_capture() carries it out
 * without checking again, so both need the same tally, with the shot already counted. Captures go
 * to files only once lock_kept_captures() has set the lock and the name start; before that, or
 * when a write fails, they stay in memory. kept_capture() finds an entry and kept_capture_bytes()
 * reads it from either place.
 */
#include "pick/kept_captures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "capture/capture_reader.h"
#include "pick/series_journal.h"

namespace {

// The ending of a kept capture's file.
constexpr const char kKeptEnding[] = ".keep";

// The votes |payload| of |frame| has in |tally|.
std::uint32_t votes_of(const Tally& tally, std::uint8_t frame,
                       const Payload& payload) {
  const FrameTally& f = tally.frames[frame];
  const auto at = f.places.find(payload);
  return at == f.places.end() ? 0 : f.payloads[at->second].shots.count;
}

// The kept capture of |frame| with the fewest votes (the later shot on a
// tie).
std::size_t weakest(const std::vector<KeptCapture>& kept, const Tally& tally,
                    std::uint8_t frame) {
  // Needs a non-empty |kept|. Votes are looked up afresh, as they may have grown since the capture
  // was kept: votes 4, 2, 2 for shots 10, 30, 50 give index 2, the later of the tied pair.
  std::size_t at = 0;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const std::uint32_t a = votes_of(tally, frame, kept[k].payload);
    const std::uint32_t b = votes_of(tally, frame, kept[at].payload);
    if (a < b || (a == b && kept[k].shot > kept[at].shot)) at = k;
  }
  return at;
}

}  // namespace

bool wants_capture(const KeptCaptures& kept, const Tally& tally,
                   std::uint8_t frame, const Payload& payload,
                   std::uint32_t shot) {
  const std::vector<KeptCapture>& of = kept.frames[frame];
  for (const KeptCapture& k : of)
    if (k.payload == payload) return shot < k.shot;
  if (of.size() < kKeptPayloads) return true;
  // Strictly fewer, so a tie leaves the kept capture alone: against votes 5, 3, 2 a new payload
  // with 2 is refused and one with 3 gets in.
  return votes_of(tally, frame, of[weakest(of, tally, frame)].payload) <
         votes_of(tally, frame, payload);
}

void keep_capture(KeptCaptures& kept, const Tally& tally, std::uint8_t frame,
                  const Payload& payload, std::uint32_t shot,
                  std::vector<std::uint8_t>&& bytes, bool painted) {
  std::vector<KeptCapture>& of = kept.frames[frame];
  KeptCapture* place = nullptr;
  for (KeptCapture& k : of)
    if (k.payload == payload) place = &k;
  if (place == nullptr) {
    if (of.size() < kKeptPayloads)
      place = &of.emplace_back();
    else
      place = &of[weakest(of, tally, frame)];
  }
  place->shot = shot;
  place->payload = payload;
  place->painted = painted;
  place->bytes.clear();
  // The new file gets a fresh number and is complete before the old one is removed; |place->file|
  // names the old one until then.
  if (kept.locked) {
    const std::string file =
        (std::filesystem::path(kept.folder) /
         (kept.start + std::to_string(process_number()) + "-" +
          std::to_string(kept.next_number++) + kKeptEnding))
            .string();
    std::FILE* out = create_new_file(file);
    if (out != nullptr) {
      const bool written =
          std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      // fclose() comes first so that the stream is closed even after a short write; it can fail
      // itself when buffered bytes cannot be flushed.
      if (std::fclose(out) == 0 && written) {
        if (!place->file.empty()) {
          std::error_code error;
          std::filesystem::remove(place->file, error);
        }
        place->file = file;
        return;
      }
      std::error_code error;
      std::filesystem::remove(file, error);
    }
  }
  // The place may still name the file of the capture it replaces, and kept_capture_bytes() prefers
  // a file to |bytes|.
  if (!place->file.empty()) {
    std::error_code error;
    std::filesystem::remove(place->file, error);
    place->file.clear();
  }
  place->bytes = std::move(bytes);
}

KeptCaptures::~KeptCaptures() {
  for (const std::vector<KeptCapture>& of : frames)
    for (const KeptCapture& k : of)
      if (!k.file.empty()) {
        std::error_code error;
        std::filesystem::remove(k.file, error);
      }
  // Released last, as the next holder deletes every matching file as a leftover.
  if (locked) release_lock(lock);
}

bool lock_kept_captures(KeptCaptures& kept, const std::string& first,
                        bool& in_use, std::string& problem, unsigned& removed) {
  removed = 0;
  if (!take_series_lock(first, kept.lock, in_use, problem)) return false;
  kept.locked = true;
  kept.start = series_temporary_start(first);
  const std::string ending = kKeptEnding;
  std::error_code error;
  // Collected first, so that nothing is removed from the folder while it is being iterated.
  std::vector<std::filesystem::path> left;
  for (std::filesystem::directory_iterator it(kept.folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Strictly longer, so the start and the ending cannot overlap.
    if (name.size() > kept.start.size() + ending.size() &&
        name.rfind(kept.start, 0) == 0 &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      left.push_back(it->path());
  }
  for (const std::filesystem::path& path : left) {
    std::error_code removing;
    if (std::filesystem::remove(path, removing)) ++removed;
  }
  return true;
}

bool kept_capture_bytes(const KeptCapture& capture,
                        std::vector<std::uint8_t>& bytes, std::string& reason) {
  if (capture.file.empty()) {
    bytes = capture.bytes;
    return !bytes.empty() || (reason = "no capture kept", false);
  }
  std::FILE* in = std::fopen(capture.file.c_str(), "rb");
  if (in == nullptr) {
    reason = "the kept capture " + capture.file + " cannot be read";
    return false;
  }
  // One byte beyond a capture shows a file that grew.
  bytes.resize(kCaptureFileLength + 1);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return true;
}

// The pointer lasts only until keep_capture() next changes this frame's list.
const KeptCapture* kept_capture(const KeptCaptures& kept, std::uint8_t frame,
                                const Payload& payload) {
  for (const KeptCapture& k : kept.frames[frame])
    if (k.payload == payload) return &k;
  return nullptr;
}
