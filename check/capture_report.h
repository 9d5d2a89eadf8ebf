#ifndef SCANTAPE_CHECK_CAPTURE_REPORT_H_
#define SCANTAPE_CHECK_CAPTURE_REPORT_H_

// Puts what was found about one capture into words: a verdict line that
// starts with the capture's name, then the reasons, indented.

#include <string>

#include "check/capture_check.h"

// The verdict line and the reasons, each line ending in a newline.
std::string capture_report(const CaptureCheck& check);

#endif  // SCANTAPE_CHECK_CAPTURE_REPORT_H_
