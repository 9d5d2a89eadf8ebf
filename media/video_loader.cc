// The programs' side of the video reader: each function of
// media/video_file.h goes through the table of the module
// (kVideoLibraryFile), loaded the first time a recording is opened.

#include <cstring>
#include <string>

#include "media/module_platform.h"
#include "media/video_file.h"
#include "media/video_library.h"

namespace {

// The module's table, or why there is none.
struct LoadedLibrary {
  // Stays null when loading or the version check fails; reason then says why, and open_video hands
  // it to its caller.
  const VideoLibrary* table = nullptr;
  std::string reason;
};

// Gives a table only after the symbol is found and the version strings match exactly; each other
// way out leaves table null with a reason.
LoadedLibrary load_library() {
  LoadedLibrary loaded;
  void* symbol =
      load_module_symbol(kVideoLibraryFile, kVideoLibrarySymbol, loaded.reason);
  if (symbol == nullptr) return loaded;
  const auto get = reinterpret_cast<const VideoLibrary* (*)()>(symbol);
  const VideoLibrary* table = get();
  // The version is compared before any function pointer is used, as a table of another version may
  // have a different layout. It is the table's first field, so it is found at the same place even
  // then.
  if (table == nullptr || table->version == nullptr ||
      std::strcmp(table->version, SCANTAPE_VIDEO_VERSION) != 0) {
    // A table that is null or has no version is reported as version "unknown".
    loaded.reason =
        std::string("the video reader ") + kVideoLibraryFile +
        " is of version " +
        (table != nullptr && table->version != nullptr ? table->version
                                                       : "unknown") +
        ", not " + SCANTAPE_VIDEO_VERSION;
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

// Loaded once for the process, as the dynamic loader holds a module once:
// the libraries' threads and log hook belong to the process, not to one
// reader.
const LoadedLibrary& library() {
  // The language runs this initialisation once even when threads arrive together, the others
  // waiting for it. A failure is kept as well, so later calls get the same reason without a new
  // attempt.
  static const LoadedLibrary loaded = load_library();
  return loaded;
}

// The table, once a recording was opened through it.
const VideoLibrary& table() { return *library().table; }

}  // namespace

// A reader that is not null came from open_video, so the table is there. The module allocated it
// and the module frees it.
void VideoReaderRelease::operator()(VideoReader* reader) const {
  if (reader != nullptr) table().release_reader(reader);
}

// Answers without loading the module, so open_video can still fail after a true here.
bool video_supported() { return true; }

VideoHandle open_video(const std::string& path, std::string& reason) {
  const LoadedLibrary& loaded = library();
  if (loaded.table == nullptr) {
    reason = loaded.reason;
    return nullptr;
  }
  // The module gave up ownership with release(); the handle takes it again on this side.
  return VideoHandle(loaded.table->open_video(path, reason));
}

bool next_video_frame(VideoReader& reader, VideoFrame& frame) {
  return table().next_video_frame(reader, frame);
}

bool video_fields(VideoReader& reader, VideoFields& fields) {
  return table().video_fields(reader, fields);
}

void DecodedPictureRelease::operator()(DecodedPicture* picture) const {
  if (picture != nullptr) table().release_picture(picture);
}

// Needs no open reader, so it checks the table itself and gives null, with no reason, when the
// module did not load.
DecodedPictureHandle new_decoded_picture() {
  const LoadedLibrary& loaded = library();
  if (loaded.table == nullptr) return nullptr;
  return DecodedPictureHandle(loaded.table->new_decoded_picture());
}

bool next_decoded_frame(VideoReader& reader, DecodedFrame& frame) {
  return table().next_decoded_frame(reader, frame);
}

void VideoConverterRelease::operator()(VideoConverter* converter) const {
  if (converter != nullptr) table().release_converter(converter);
}

VideoConverterHandle new_video_converter() {
  const LoadedLibrary& loaded = library();
  if (loaded.table == nullptr) return nullptr;
  return VideoConverterHandle(loaded.table->new_video_converter());
}

bool convert_decoded_frame(VideoReader& reader, VideoConverter& converter,
                           const DecodedFrame& frame, Frame& out) {
  return table().convert_decoded_frame(reader, converter, frame, out);
}

bool convert_decoded_fields(VideoReader& reader, VideoConverter& converter,
                            const DecodedFrame& frame, VideoFields& fields) {
  return table().convert_decoded_fields(reader, converter, frame, fields);
}

// Takes no reader that would prove the module loaded: the frame must come from next_decoded_frame.
bool decoded_frame_has_fields(const DecodedFrame& frame) {
  return table().decoded_frame_has_fields(frame);
}

bool convert_decoded_part(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          Frame& out) {
  return table().convert_decoded_part(reader, converter, frame, part, out);
}

// The vector and the Frame cross by reference, so program and module must agree on their layout.
bool convert_decoded_rows(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          const std::vector<std::int32_t>& rows, Frame& out) {
  return table().convert_decoded_rows(reader, converter, frame, part, rows,
                                      out);
}

bool converts_in_bands(const VideoConverter& converter, FramePart part) {
  return table().converts_in_bands(converter, part);
}

std::int64_t video_decode_errors(const VideoReader& reader) {
  return table().video_decode_errors(reader);
}

// The string is built in the module and destroyed in the program, so both must share one C++
// runtime heap.
std::string video_last_error(const VideoReader& reader) {
  return table().video_last_error(reader);
}
