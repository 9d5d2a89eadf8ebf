/*
 * Takes white-space-separated words and decimal numbers off a stream, peeking at each character
 * before consuming it, so the one that ends a token stays for the next read. Both readers first
 * call answers_exhausted, which skips leading white space. They build the result in a local and
 * store it only on success, but a failed read does not put back what it consumed.
 */
#include "front/answers.h"

#include <utility>

namespace {

bool is_white_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_white_space(std::istream& in) {
  while (is_white_space(in.peek())) in.get();
}

}  // namespace

bool answers_exhausted(std::istream& in) {
  skip_white_space(in);
  return in.peek() == std::istream::traits_type::eof();
}

bool read_word(std::istream& in, std::string& word) {
  return read_word(in, word.max_size(), word) == WordRead::kWord;
}

WordRead read_word(std::istream& in, std::size_t max_bytes, std::string& word) {
  if (answers_exhausted(in)) return WordRead::kNoWord;
  std::string read;
  for (int c = in.peek();
       c != std::istream::traits_type::eof() && !is_white_space(c);
       c = in.peek()) {
    if (read.size() == max_bytes) return WordRead::kTooLong;
    read.push_back(static_cast<char>(in.get()));
  }
  word = std::move(read);
  return WordRead::kWord;
}

bool read_number(std::istream& in, std::uint32_t max, std::uint32_t& value) {
  if (answers_exhausted(in)) return false;
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (!is_digit(in.peek())) return false;

  // Saturates above the largest 32-bit value, so any run of digits is safe.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
  std::uint64_t number = 0;
  while (is_digit(in.peek())) {
    number = number * 10 + static_cast<std::uint64_t>(in.get() - '0');
    // Each step starts from at most 2^33, so ten times that plus a digit fits in 64 bits, and a
    // clamped number still exceeds every 32-bit max.
    if (number > kSaturated) number = kSaturated;
  }
  if ((negative && number != 0) || number > max) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}
