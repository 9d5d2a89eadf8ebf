/*
 * Writes K7 files through write(), which also keeps both output streams, then compares the bytes
 * read back or walks them with parse_k7. Expected sizes follow from the format: an 18-byte leader
 * before each block, and a load image 10 bytes longer than the data, cut every 254 bytes. Failure
 * cases check the messages and, on a full disk, that the earlier file survives.
 */
#include "cassette/k7_writer.h"

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/k7_parser.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/small_mount.h"
#include "tests/support/stream_capture.h"

namespace {

const Bytes& kLeader = kExpectedLeader;
const Bytes& kHeader = kExpectedHeaderBlock;

// Calls write_k7 and keeps both streams.
struct WriteResult {
  bool ok;
  std::string out, err;
};

// The braces of the return read both texts while the captures still exist; they end with this
// scope.
WriteResult write(const std::string& base, std::uint16_t load,
                  std::uint16_t exec, const Bytes& data) {
  StreamCapture out(std::cout), err(std::cerr);
  const bool ok = write_k7(base, load, exec, data.data(),
                           static_cast<std::uint32_t>(data.size()));
  return {ok, out.text(), err.text()};
}

// The size seeds the generator, so a given size yields the same bytes on every run.
Bytes random_bytes(std::size_t count) {
  std::mt19937 generator(static_cast<unsigned>(count));
  Bytes bytes(count);
  for (std::uint8_t& b : bytes)
    b = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

// In hex, 80 + 80 wraps to 00, whose negation is 00, while 10 + 20 + 03 = 33 negates to CD.
TEST(K7ChecksumTest, NegatesTheEightBitSum) {
  const std::uint8_t one[1] = {0x01};
  const std::uint8_t wrap[2] = {0x80, 0x80};
  const std::uint8_t small[3] = {0x10, 0x20, 0x03};
  EXPECT_EQ(k7_block_checksum(nullptr, 0), 0x00);
  EXPECT_EQ(k7_block_checksum(one, 1), 0xFF);
  EXPECT_EQ(k7_block_checksum(wrap, 2), 0x00);
  EXPECT_EQ(k7_block_checksum(small, 3), 0xCD);
  // The sum skips the block type and length byte: the 14 bytes after them add up to 596, 54 hex
  // modulo 256, which negates to AC.
  EXPECT_EQ(k7_block_checksum(kHeader.data() + 2, 14), 0xAC);
}

class K7WriterTest : public testing::Test {
 protected:
  // A failed read is recorded with EXPECT because ASSERT cannot be used in a function that returns
  // a value; the test then goes on.
  Bytes written(const std::string& name) {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }
  // The names in the directory as stored: a file system that ignores case
  // (Windows) opens "OTHER.K7" as "OTHER.k7" but keeps the spelling.
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  ScratchDir dir_;
};

TEST_F(K7WriterTest, EmptyTransferIsWrittenByteForByte) {
  const WriteResult r = write(dir_.file("prog"), 8192, 8192, {});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.out, "Wrote k7 file with parameters 8192,8191,8192\n");
  EXPECT_EQ(r.err, "");
  Bytes expected = kLeader;
  expected.insert(expected.end(), kHeader.begin(), kHeader.end());
  expected.insert(expected.end(), kLeader.begin(), kLeader.end());
  // Length 0C is the 10 image bytes plus 2. The image bytes sum to 20 + FF + 20 = 13F hex, so the
  // checksum negates 3F to C1.
  const Bytes block = {0x01, 0x0C, 0x00, 0x00, 0x00, 0x20, 0x00,
                       0xFF, 0x00, 0x00, 0x20, 0x00, 0xC1};
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), kLeader.begin(), kLeader.end());
  expected.insert(expected.end(), {0xFF, 0x02, 0x00});
  EXPECT_EQ(written("prog.k7"), expected);
}

struct SizeCase {
  std::size_t count;
  std::size_t file_size;
  std::vector<std::uint8_t> length_bytes;  // first and last data block
  std::size_t blocks;
};

// gtest finds this overload by argument-dependent lookup when it describes a case.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.count << " bytes";
}

class K7SizeTest : public K7WriterTest,
                   public testing::WithParamInterface<SizeCase> {};

// Walks the file and checks that the data blocks carry exactly the load image.
TEST_P(K7SizeTest, CutsTheLoadImageIntoBlocksOfAtMost254) {
  const SizeCase c = GetParam();
  const Bytes data = random_bytes(c.count);
  // The four address bytes all differ, so swapped bytes or swapped addresses would show in the
  // image.
  ASSERT_TRUE(write(dir_.file("t"), 0x1234, 0xABCD, data).ok);
  const Bytes file = written("t.k7");
  EXPECT_EQ(file.size(), c.file_size);

  const ParsedK7 parsed = parse_k7(file);
  // Ends the test on a bad parse, before front() and back() are taken from lists that might be
  // empty.
  ASSERT_TRUE(parsed.well_formed);
  EXPECT_EQ(parsed.data_blocks.size(), c.blocks);
  EXPECT_EQ(parsed.length_bytes.front(), c.length_bytes.front());
  EXPECT_EQ(parsed.length_bytes.back(), c.length_bytes.back());

  EXPECT_EQ(parsed.image, expected_load_image(data, 0x1234, 0xABCD));
}

// Leader and header block, then leader and end block, take 35 + 21 = 56 bytes; each data block
// adds 21 to its image bytes. For 245 bytes the image is 255, two blocks: 56 + 42 + 255 = 353. The
// length byte is image bytes plus 2, so a full block of 254 wraps to 00 and the single byte left
// over gives 03.
INSTANTIATE_TEST_SUITE_P(Sizes, K7SizeTest,
                         testing::Values(SizeCase{0, 87, {0x0C, 0x0C}, 1},
                                         SizeCase{120, 207, {0x84, 0x84}, 1},
                                         SizeCase{240, 327, {0xFC, 0xFC}, 1},
                                         SizeCase{243, 330, {0xFF, 0xFF}, 1},
                                         SizeCase{244, 331, {0x00, 0x00}, 1},
                                         SizeCase{245, 353, {0x00, 0x03}, 2},
                                         SizeCase{
                                             30600, 33207, {0x00, 0x84}, 121}));

// The 10 framing bytes make 245 data bytes an image of 255, so the first block takes 254 and cuts
// the big-endian exec address 1234 hex between its two bytes.
TEST_F(K7WriterTest, SecondBlockOfA255ByteImageHoldsTheExecLowByte) {
  ASSERT_TRUE(write(dir_.file("t"), 0, 0x1234, random_bytes(245)).ok);
  const ParsedK7 parsed = parse_k7(written("t.k7"));
  ASSERT_EQ(parsed.data_blocks.size(), 2u);
  EXPECT_EQ(parsed.data_blocks[1], Bytes{0x34});
}

// END is load + count - 1 in 32-bit unsigned arithmetic: 65535 + 120 - 1 = 65654 passes the 16-bit
// range, and an empty transfer at 0 wraps to 4294967295.
TEST_F(K7WriterTest, EndAddressIsNotReducedTo16Bits) {
  struct Case {
    std::uint16_t load;
    std::size_t count;
    const char* line;
  } cases[] = {
      {65535, 120, "Wrote k7 file with parameters 65535,65654,65535\n"},
      {0, 0, "Wrote k7 file with parameters 0,4294967295,65535\n"},
      {8192, 240, "Wrote k7 file with parameters 8192,8431,65535\n"}};
  for (const Case& c : cases) {
    const WriteResult r =
        write(dir_.file("t"), c.load, 65535, random_bytes(c.count));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, c.line);
  }
}

TEST_F(K7WriterTest, NameGetsK7AppendedAndHeaderNeverChanges) {
  ASSERT_TRUE(write(dir_.file("prog"), 1, 2, {7}).ok);
  ASSERT_TRUE(write(dir_.file("prog.k7"), 1, 2, {7}).ok);
  ASSERT_TRUE(write(dir_.file("OTHER"), 1, 2, {7}).ok);
  EXPECT_TRUE(file_exists(dir_.file("prog.k7.k7")));
#ifndef _WIN32
  EXPECT_FALSE(file_exists(dir_.file("OTHER.K7")));
#endif
  EXPECT_EQ(names(),
            (std::set<std::string>{"prog.k7", "prog.k7.k7", "OTHER.k7"}));
  // Same addresses and data under different names must give the same bytes, as the K7 file's name
  // is not stored in it.
  EXPECT_EQ(written("prog.k7"), written("prog.k7.k7"));
  EXPECT_EQ(written("prog.k7"), written("OTHER.k7"));
}

TEST_F(K7WriterTest, OverwritesAnExistingFileFromItsStart) {
  // Longer than the new 87-byte file, so any old tail left in place would change the size.
  ASSERT_TRUE(write_file(dir_.file("t.k7"), Bytes(5000, 0x99)));
  ASSERT_TRUE(write(dir_.file("t"), 8192, 8192, {}).ok);
  EXPECT_EQ(written("t.k7").size(), 87u);
  EXPECT_TRUE(parse_k7(written("t.k7")).well_formed);
}

TEST_F(K7WriterTest, FileThatCannotBeCreatedFails) {
  const WriteResult r = write(dir_.file("no/such/dir/t"), 8192, 8192, {1, 2});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
}

// A tmpfs of two pages, one of them taken by an earlier K7 file: the new
// file runs out of room a page into its 33207 bytes.
TEST_F(K7WriterTest, FullDiskFailsInsteadOfReportingSuccess) {
  const std::string disk = dir_.file("disk");
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  SmallMount mount(disk, 8192);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  const Bytes earlier(4096, 0x5A);
  ASSERT_TRUE(write_file(disk + "/t.k7", earlier));
  const WriteResult r = write(disk + "/t", 8192, 8192, random_bytes(30600));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
  // The earlier file is whole, and nothing else is left on the disk.
  Bytes kept;
  EXPECT_TRUE(read_file(disk + "/t.k7", kept));
  EXPECT_EQ(kept, earlier);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk))
    left.insert(entry.path().filename().string());
  // The directory iterator also returns hidden names, so a leftover temporary file would appear
  // here.
  EXPECT_EQ(left, std::set<std::string>{"t.k7"});
}

#ifndef _WIN32
// The new file takes the link's place; what the link pointed to is never
// written.
TEST_F(K7WriterTest, SymbolicLinkIsReplacedNotWrittenThrough) {
  const Bytes victim = {'k', 'e', 'e', 'p'};
  ASSERT_TRUE(write_file(dir_.file("victim"), victim));
  ASSERT_EQ(symlink("victim", dir_.file("t.k7").c_str()), 0);
  ASSERT_TRUE(write(dir_.file("t"), 8192, 8192, {}).ok);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("t.k7")));
  EXPECT_EQ(written("t.k7").size(), 87u);
  EXPECT_EQ(written("victim"), victim);
  EXPECT_EQ(names(), (std::set<std::string>{"t.k7", "victim"}));
}
#endif

// The temporary name does not grow with the K7 name: a name one byte short
// of the 255-byte limit of a file name is written.
TEST_F(K7WriterTest, NameNearTheFileNameLimitIsWritten) {
  const std::string base(251, 'n');
  const WriteResult r = write(dir_.file(base), 8192, 8192, {1});
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(names(), std::set<std::string>{base + ".k7"});
  EXPECT_TRUE(parse_k7(written(base + ".k7")).well_formed);
}

TEST_F(K7WriterTest, RefusesMoreThanTheSegmentCountFieldHolds) {
  // 65536 is one more than the 16-bit count field can hold; 65535, tried last, is the largest size
  // accepted.
  const WriteResult r = write(dir_.file("t"), 0, 0, Bytes(65536, 1));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
  EXPECT_FALSE(file_exists(dir_.file("t.k7")));
  EXPECT_TRUE(write(dir_.file("t"), 0, 0, Bytes(65535, 1)).ok);
}

}  // namespace
