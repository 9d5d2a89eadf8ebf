#ifndef SCANTAPE_MEDIA_VIDEO_LIBRARY_H_
#define SCANTAPE_MEDIA_VIDEO_LIBRARY_H_

// The video reader is a module of its own, "scantape-video.so"
// ("scantape-video.dll" on Windows, beside FFmpeg's DLLs), which the
// companions load the first time they open a recording: FFmpeg's libraries
// and the hundred and more libraries they bring take a program about 70 ms
// and 28 MiB to load, which checking or picking pictures never needs. The
// module exports one table of the reader's functions; in the programs, the
// functions of media/video_file.h go through it.

#include <cstdint>
#include <string>
#include <vector>

#include "media/video_file.h"

// The module's file name, looked for beside the program and in the tool
// set's library folder.
#ifdef _WIN32
constexpr const char kVideoLibraryFile[] = "scantape-video.dll";
#else
constexpr const char kVideoLibraryFile[] = "scantape-video.so";
#endif

// The one symbol the module exports: a function of no arguments giving a
// pointer to its VideoLibrary.
constexpr const char kVideoLibrarySymbol[] = "scantape_video_library";

// The reader's functions, as media/video_file.h describes them; handles go
// across as plain pointers, released through the module's own functions.
struct VideoLibrary {
  // The tool set's version the module was built with: a program only uses
  // a module of its own version, whose table is the one it was built with.
  const char* version;
  void (*release_reader)(VideoReader* reader);
  VideoReader* (*open_video)(const std::string& path, std::string& reason);
  bool (*next_video_frame)(VideoReader& reader, VideoFrame& frame);
  bool (*video_fields)(VideoReader& reader, VideoFields& fields);
  void (*release_picture)(DecodedPicture* picture);
  DecodedPicture* (*new_decoded_picture)();
  bool (*next_decoded_frame)(VideoReader& reader, DecodedFrame& frame);
  void (*release_converter)(VideoConverter* converter);
  VideoConverter* (*new_video_converter)();
  bool (*convert_decoded_frame)(VideoReader& reader, VideoConverter& converter,
                                const DecodedFrame& frame, Frame& out);
  bool (*convert_decoded_fields)(VideoReader& reader, VideoConverter& converter,
                                 const DecodedFrame& frame,
                                 VideoFields& fields);
  bool (*decoded_frame_has_fields)(const DecodedFrame& frame);
  bool (*convert_decoded_part)(VideoReader& reader, VideoConverter& converter,
                               const DecodedFrame& frame, FramePart part,
                               Frame& out);
  bool (*convert_decoded_rows)(VideoReader& reader, VideoConverter& converter,
                               const DecodedFrame& frame, FramePart part,
                               const std::vector<std::int32_t>& rows,
                               Frame& out);
  bool (*converts_in_bands)(const VideoConverter& converter, FramePart part);
  std::int64_t (*video_decode_errors)(const VideoReader& reader);
  std::string (*video_last_error)(const VideoReader& reader);
};

// What the module exports: the only symbol of its own that a program sees.
#ifdef _WIN32
#define SCANTAPE_VIDEO_EXPORT __declspec(dllexport)
#else
#define SCANTAPE_VIDEO_EXPORT __attribute__((visibility("default")))
#endif

// The module's table (defined in the module only).
extern "C" SCANTAPE_VIDEO_EXPORT const VideoLibrary* scantape_video_library();

#endif  // SCANTAPE_MEDIA_VIDEO_LIBRARY_H_
