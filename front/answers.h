#ifndef SCANTAPE_FRONT_ANSWERS_H_
#define SCANTAPE_FRONT_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

// Answers are white-space-separated tokens, not lines: several may stand on
// one input line, and every read first skips blanks, tabs and line ends.

// Skips white space; true when the input then ends, so no answer is left.
bool answers_exhausted(std::istream& in);

// Reads a word: the run of characters up to the next white space or the end
// of input. False when no character is left.
bool read_word(std::istream& in, std::string& word);

// What a read of a word of bounded length found.
enum class WordRead { kWord, kNoWord, kTooLong };

// Reads a word of at most |max_bytes| bytes into |word|. kTooLong as soon as
// the word's byte max_bytes + 1 is seen: the rest of the word stays unread,
// so endless input costs no more than |max_bytes| of memory. |word| is left
// alone unless the result is kWord.
WordRead read_word(std::istream& in, std::size_t max_bytes, std::string& word);

// Reads a decimal number: an optional sign, then one or more digits. Reading
// stops at the first character that is not a digit, which stays in |in|.
// False when no digit follows the sign, or the value is negative (other than
// -0) or above |max|; |value| is then left alone.
bool read_number(std::istream& in, std::uint32_t max, std::uint32_t& value);

#endif  // SCANTAPE_FRONT_ANSWERS_H_
