#ifndef SCANTAPE_MEDIA_VIDEO_SUPPORT_H_
#define SCANTAPE_MEDIA_VIDEO_SUPPORT_H_

// Whether recordings can be read at all, for those that only tell, such as
// the --help texts, without the video reader's types.

// True when this build reads video files; for the --help texts.
bool video_supported();

#endif  // SCANTAPE_MEDIA_VIDEO_SUPPORT_H_
