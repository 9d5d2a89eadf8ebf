#include "front/transfer_run.h"

#include <array>
#include <iostream>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "cassette/k7_writer.h"
#include "front/answers.h"

namespace {

constexpr const char* kBanner = "Scantape, by the Scantape developers";

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxAddress = std::numeric_limits<std::uint16_t>::max();
// A longer name cannot be opened on Linux or on Windows. A longer word is
// refused as soon as it passes the bound, so memory stays small whatever
// the input.
constexpr std::size_t kMaxNameBytes = 32767;

// The prompt is printed as is; the question's name is the prompt without
// its colon, for error lines.
struct Question {
  const char* prompt;
  const char* name;
};

constexpr Question kPrefixQuestion = {"Prefix name: ", "Prefix name"};
constexpr Question kDigitsQuestion = {"Number of digits in number: ",
                                      "Number of digits in number"};
constexpr Question kFramesQuestion = {"Number of frames: ", "Number of frames"};
constexpr Question kK7NameQuestion = {"K7 file name: ", "K7 file name"};
constexpr Question kLoadQuestion = {"Load address: ", "Load address"};
constexpr Question kExecQuestion = {"Exec address: ", "Exec address"};

void error_line(const std::string& line) {
  // std::cerr is unbuffered and flushes standard output first.
  std::cerr << (line + '\n');
}

void ask(const Question& question) {
  // Flushed, so that the prompt is on screen while the program waits.
  std::cout << question.prompt << std::flush;
}

std::string no_answer(const Question& question, const char* why) {
  return std::string("No answer to \"") + question.name + "\": " + why;
}

std::string invalid_answer(const Question& question, const std::string& why) {
  return std::string("Invalid answer to \"") + question.name + "\": " + why;
}

// A read error on the input shows as a bad stream, not as its end.
bool report_unreadable(std::istream& in, const Question& question) {
  if (!in.bad()) return false;
  error_line(no_answer(question, "the input could not be read"));
  return true;
}

bool report_missing(std::istream& in, const Question& question) {
  if (!answers_exhausted(in)) return false;
  if (!report_unreadable(in, question))
    error_line(no_answer(question, "the input ended"));
  return true;
}

// A word is used as the leading part of a path, so it must be one that a
// path can hold.
bool ask_word(std::istream& in, const Question& question, std::string& word) {
  ask(question);
  if (report_missing(in, question)) return false;
  std::string read;
  const WordRead found = read_word(in, kMaxNameBytes, read);
  if (found == WordRead::kTooLong) {
    error_line(invalid_answer(
        question, "longer than " + std::to_string(kMaxNameBytes) + " bytes"));
    return false;
  }
  // A read error may have cut the word short.
  if (report_unreadable(in, question)) return false;
  if (found == WordRead::kNoWord) {
    error_line(no_answer(question, "the input ended"));
    return false;
  }
  if (read.find('\0') != std::string::npos) {
    error_line(invalid_answer(question, "a name cannot hold a NUL byte"));
    return false;
  }
  word = std::move(read);
  return true;
}

bool ask_number(std::istream& in, const Question& question, std::uint32_t max,
                std::uint32_t& value) {
  ask(question);
  if (report_missing(in, question)) return false;
  std::uint32_t read = 0;
  const bool number = read_number(in, max, read);
  // A read error may have cut the number short.
  if (report_unreadable(in, question)) return false;
  if (!number) {
    error_line(invalid_answer(question, "expected a decimal number from 0 to " +
                                            std::to_string(max)));
    return false;
  }
  value = read;
  return true;
}

bool ask_address(std::istream& in, const Question& question,
                 std::uint16_t& address) {
  std::uint32_t value = 0;
  if (!ask_number(in, question, kMaxAddress, value)) return false;
  address = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

int run_transfer(std::istream& answers) {
  std::cout << kBanner << std::endl;

  std::string prefix;
  std::uint32_t digit_count = 0;
  std::uint32_t frame_count = 0;
  if (!ask_word(answers, kPrefixQuestion, prefix) ||
      !ask_number(answers, kDigitsQuestion, kMaxCount, digit_count) ||
      !ask_number(answers, kFramesQuestion, kMaxCount, frame_count))
    return 1;
  if (frame_count > kMostFrames) {
    error_line("Too many frames: " + std::to_string(frame_count) +
               " asked for, at most " + std::to_string(kMostFrames) +
               " frames (" + std::to_string(kTransferBufferBytes) +
               " bytes) fit in one transfer");
    return 1;
  }

  // Not cleared: every byte handed on below is first filled by a frame.
  std::array<std::uint8_t, kTransferBufferBytes> buffer;
  // Only the low 8 bits of the digit count reach the decoder.
  const auto digits = static_cast<std::uint8_t>(digit_count & 0xFF);
  for (std::uint32_t n = 1; n <= frame_count; ++n) {
    std::span<std::uint8_t, kPayloadBytes> slot(
        buffer.data() + (n - 1) * kPayloadBytes, kPayloadBytes);
    if (!decode_frame(prefix, digits, static_cast<std::uint8_t>(n), slot))
      return 1;
  }
  std::cout << "Recognition OK" << std::endl;

  std::string k7_name;
  std::uint16_t load_address = 0;
  std::uint16_t exec_address = 0;
  if (!ask_word(answers, kK7NameQuestion, k7_name) ||
      !ask_address(answers, kLoadQuestion, load_address) ||
      !ask_address(answers, kExecQuestion, exec_address))
    return 1;

  const auto count = static_cast<std::uint32_t>(frame_count * kPayloadBytes);
  return write_k7(k7_name, load_address, exec_address, buffer.data(), count)
             ? 0
             : 1;
}
