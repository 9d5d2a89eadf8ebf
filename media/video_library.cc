#include "media/video_library.h"

// The module's side: its table points at the FFmpeg reader of
// media/video_decode.cc and media/video_convert.cc, linked into the module,
// whose own symbols stay hidden so that nothing of the program's can stand in
// for them.

namespace {

void release_reader(VideoReader* reader) { VideoReaderRelease()(reader); }

VideoReader* open_reader(const std::string& path, std::string& reason) {
  return open_video(path, reason).release();
}

void release_picture(DecodedPicture* picture) {
  DecodedPictureRelease()(picture);
}

DecodedPicture* new_picture() { return new_decoded_picture().release(); }

void release_converter(VideoConverter* converter) {
  VideoConverterRelease()(converter);
}

VideoConverter* new_converter() { return new_video_converter().release(); }

}  // namespace

extern "C" SCANTAPE_VIDEO_EXPORT const VideoLibrary* scantape_video_library() {
  static const VideoLibrary library = {
      SCANTAPE_VIDEO_VERSION,
      release_reader,
      open_reader,
      next_video_frame,
      video_fields,
      release_picture,
      new_picture,
      next_decoded_frame,
      release_converter,
      new_converter,
      convert_decoded_frame,
      convert_decoded_fields,
      decoded_frame_has_fields,
      convert_decoded_part,
      convert_decoded_rows,
      converts_in_bands,
      video_decode_errors,
      video_last_error,
  };
  return &library;
}
