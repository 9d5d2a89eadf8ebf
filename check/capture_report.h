#ifndef SCANTAPE_CHECK_CAPTURE_REPORT_H_
#define SCANTAPE_CHECK_CAPTURE_REPORT_H_

// Puts what was found about one capture into words: a verdict line that
// starts with the capture's name, then the reasons, indented.

#include <array>
#include <string>

#include "capture/camera_map.h"
#include "check/capture_check.h"

// The verdict line and the reasons, each line ending in a newline.
std::string capture_report(const CaptureCheck& check);

// A camera's map in words, as a line: the cell area's |corners| (top
// left, top right, bottom right, bottom left) and the lens term |k1|.
std::string camera_map_words(const std::array<MapPoint, 4>& corners, double k1);

#endif  // SCANTAPE_CHECK_CAPTURE_REPORT_H_
