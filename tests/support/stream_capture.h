#ifndef SCANTAPE_TESTS_SUPPORT_STREAM_CAPTURE_H_
#define SCANTAPE_TESTS_SUPPORT_STREAM_CAPTURE_H_

#include <iostream>
#include <sstream>
#include <string>

// Collects what is written to a standard stream while the object lives.
class StreamCapture {
 public:
  explicit StreamCapture(std::ostream& stream)
      : stream_(stream), saved_(stream.rdbuf(captured_.rdbuf())) {}
  ~StreamCapture() { stream_.rdbuf(saved_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  std::string text() const { return captured_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream captured_;
  std::streambuf* saved_;
};

#endif  // SCANTAPE_TESTS_SUPPORT_STREAM_CAPTURE_H_
