/*
 * Checks the answer readers on string streams, looking at the result, the output variable and, in
 * the table tests, the text left unread. Two tables drive the parameterised tests, one for numbers
 * and one for words of bounded length; two plain tests cover the unbounded read_word. In the table
 * tests the output variable starts with a marker, so a failed read that touched it would show.
 */
#include "front/answers.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  const char* input;
  std::uint32_t max;
  bool ok;
  std::uint32_t value;
  const char* rest;  // what the next read sees, when ok
};

// GoogleTest finds this by argument-dependent lookup and names a case by its input instead of its
// raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

class ReadNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsDecimalOnly) {
  const NumberCase c = GetParam();
  std::istringstream in(c.input);
  // No case expects 777, so finding it afterwards shows that a refused number left the variable
  // alone.
  std::uint32_t value = 777;
  EXPECT_EQ(read_number(in, c.max, value), c.ok) << '"' << c.input << '"';
  EXPECT_EQ(value, c.ok ? c.value : 777u) << '"' << c.input << '"';
  if (c.ok) {
    std::string rest;
    // With NUL as the delimiter, getline runs on past line ends to the end of the input.
    std::getline(in, rest, '\0');
    EXPECT_EQ(rest, c.rest) << '"' << c.input << '"';
  }
}

constexpr std::uint32_t kMax32 = 4294967295u;

// The limits are tested on both sides: under a max of 65535, 65535 passes and 65536 fails, and
// likewise around 4294967295. The long run of nines would overflow 64 bits without the clamp in
// read_number. "0x2000" gives 0 and leaves "x2000", since x ends the digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadNumberTest,
    testing::Values(NumberCase{"42", kMax32, true, 42, ""},
                    NumberCase{" \t\n 8 next", kMax32, true, 8, " next"},
                    NumberCase{"+7", kMax32, true, 7, ""},
                    NumberCase{"-0", kMax32, true, 0, ""},
                    NumberCase{"007", kMax32, true, 7, ""},
                    NumberCase{"0x2000", 65535, true, 0, "x2000"},
                    NumberCase{"12abc", kMax32, true, 12, "abc"},
                    NumberCase{"4294967295", kMax32, true, kMax32, ""},
                    NumberCase{"65535", 65535, true, 65535, ""},
                    NumberCase{"4294967296", kMax32, false, 0, ""},
                    NumberCase{"99999999999999999999999999", kMax32, false, 0,
                               ""},
                    NumberCase{"65536", 65535, false, 0, ""},
                    NumberCase{"-5", kMax32, false, 0, ""},
                    NumberCase{"- 5", kMax32, false, 0, ""},
                    NumberCase{"+", kMax32, false, 0, ""},
                    NumberCase{"abc", kMax32, false, 0, ""},
                    NumberCase{"", kMax32, false, 0, ""},
                    NumberCase{"  \n ", kMax32, false, 0, ""}));

TEST(ReadWordTest, ReadsWhiteSpaceSeparatedWords) {
  std::istringstream in("  cap\tdir/sub/x.y\n\n+12 ");
  std::string word;
  ASSERT_TRUE(read_word(in, word));
  EXPECT_EQ(word, "cap");
  ASSERT_TRUE(read_word(in, word));
  EXPECT_EQ(word, "dir/sub/x.y");
  ASSERT_TRUE(read_word(in, word));
  EXPECT_EQ(word, "+12");
  EXPECT_TRUE(answers_exhausted(in));
  EXPECT_FALSE(read_word(in, word));
  EXPECT_EQ(word, "+12");
}

// The two-argument read_word passes the string's max_size as the bound, so 100000 bytes come back
// whole.
TEST(ReadWordTest, WordsHaveNoLengthLimit) {
  const std::string long_word(100000, 'w');
  std::istringstream in(long_word + " next");
  std::string word;
  ASSERT_TRUE(read_word(in, word));
  EXPECT_EQ(word, long_word);
  EXPECT_FALSE(answers_exhausted(in));
}

// For kTooLong and kNoWord the |word| field is not compared; the test expects its marker "unset"
// instead.
struct BoundedWordCase {
  std::string input;
  std::size_t max;
  WordRead found;
  std::string word;  // when found
  std::string rest;  // what the next read sees
};

void PrintTo(const BoundedWordCase& c, std::ostream* os) {
  *os << c.input.size() << " bytes, at most " << c.max;
}

class BoundedWordTest : public testing::TestWithParam<BoundedWordCase> {};

// A word past the bound is refused after one byte more than the bound: the
// rest of it stays unread, however long it is.
TEST_P(BoundedWordTest, StopsOneBytePastTheBound) {
  const BoundedWordCase c = GetParam();
  std::istringstream in(c.input);
  std::string word = "unset";
  EXPECT_EQ(read_word(in, c.max, word), c.found);
  EXPECT_EQ(word, c.found == WordRead::kWord ? c.word : "unset");
  std::string rest;
  std::getline(in, rest, '\0');
  EXPECT_EQ(rest, c.rest);
}

// Against a bound of 32767 this leaves 967233 bytes unread, which shows that reading stops at the
// bound and not at the end of the word.
const std::string kMillion(1000000, 'm');

// The explicit length 5 keeps the NUL, where a plain literal would be cut. NUL is not white space,
// so it counts as one of the word's 3 bytes and only the blank ends the word.
INSTANTIATE_TEST_SUITE_P(
    Words, BoundedWordTest,
    testing::Values(
        BoundedWordCase{"abcd", 4, WordRead::kWord, "abcd", ""},
        BoundedWordCase{" \tabcd efgh", 4, WordRead::kWord, "abcd", " efgh"},
        BoundedWordCase{"abcde", 4, WordRead::kTooLong, "", "e"},
        BoundedWordCase{"abcde fg", 4, WordRead::kTooLong, "", "e fg"},
        BoundedWordCase{kMillion, 32767, WordRead::kTooLong, "",
                        kMillion.substr(32767)},
        BoundedWordCase{kMillion.substr(0, 32767) + "\n", 32767,
                        WordRead::kWord, kMillion.substr(0, 32767), "\n"},
        BoundedWordCase{std::string("a\0b c", 5), 4, WordRead::kWord,
                        std::string("a\0b", 3), " c"},
        BoundedWordCase{"  \n ", 4, WordRead::kNoWord, "", ""},
        BoundedWordCase{"", 4, WordRead::kNoWord, "", ""}));

}  // namespace
