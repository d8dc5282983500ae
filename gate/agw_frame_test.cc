/*
 * Checks the frame code against bytes written out by hand, then through its own round trip. The
 * reader is fed whole and cut streams, callsign fields with leftovers behind the NUL, and a length
 * beyond the limit. Both directions are held to the same literal frame, so a mistake shared by
 * encoder and reader would still show.
 */
#include "gate/agw_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace gate {
namespace {

using namespace std::string_literals;

// A data frame as a modem puts it on the wire, written out byte by byte.
const std::string kDataFrame =
    "\x01\0\0\0"
    "D\0"
    "\xF0\0"
    "PE1NOD-1\0\0"
    "PA3ABC\0\0\0\0"
    "\x03\0\0\0"
    "\0\0\0\0"
    "hi\r"s;

TEST(AgwFrame, EncodesTheHeaderByteForByte) {
  EXPECT_EQ(encode(agw_frame('D', 1, "PE1NOD-1", "PA3ABC", "hi\r")), kDataFrame);
}

TEST(AgwFrame, ReadsFramesThatComeInPiecesOfAnySize) {
  // 300 bytes of data need two length bytes, so their order matters, and they span several pieces
  // at the smaller steps.
  const AgwFrame big = agw_frame('D', 0, "PA3ABC", "PE1NOD", std::string(300, 'x'));
  const std::string stream =
      kDataFrame + encode(big) + encode(agw_frame('d', 0, "PA3ABC", "PE1NOD"));
  // Steps of 1 and 7 cut through header fields, 36 is exactly one header, and the last brings all
  // three frames in one add().
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{36}, stream.size()}) {
    AgwReader reader;
    std::vector<AgwFrame> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      reader.add(std::string_view(stream).substr(at, step));
      while (std::optional<AgwFrame> frame = reader.next()) frames.push_back(*frame);
    }
    ASSERT_EQ(frames.size(), 3u) << "step " << step;
    EXPECT_EQ(frames[0].port, 1);
    EXPECT_EQ(frames[0].kind, 'D');
    EXPECT_EQ(frames[0].pid, 0xF0);
    EXPECT_EQ(frames[0].from, "PE1NOD-1");
    EXPECT_EQ(frames[0].to, "PA3ABC");
    EXPECT_EQ(frames[0].data, "hi\r");
    EXPECT_EQ(frames[1].data, big.data);
    EXPECT_EQ(frames[2].kind, 'd');
    EXPECT_TRUE(frames[2].data.empty());
  }
}

TEST(AgwFrame, ACallsignFieldEndsAtItsFirstNul) {
  std::string bytes = kDataFrame;
  // The s suffix keeps the NUL and what follows it; ten bytes replace ten, so the later fields
  // stay in place.
  bytes.replace(18, 10, "PA3ABC\0XYZ"s);
  AgwReader reader;
  reader.add(bytes);
  EXPECT_EQ(reader.next()->to, "PA3ABC");
}

TEST(AgwFrame, RefusesWhatNoModemSends) {
  // Ten letters leave no room for the ending NUL.
  EXPECT_THROW(encode(agw_frame('X', 0, "ABCDEFGHIJ", "")), AgwError);
  EXPECT_THROW(encode(agw_frame('D', 0, "PE1NOD", "PA3ABC", std::string(kAgwLongestData + 1, 'x'))),
               AgwError);
  std::string bytes = kDataFrame.substr(0, kAgwHeader);
  // Little-endian 0x7FFFFFFF; the throw must come although no data follows the header.
  bytes.replace(28, 4, "\xFF\xFF\xFF\x7F");
  AgwReader reader;
  reader.add(bytes);
  EXPECT_THROW(reader.next(), AgwError);
}

TEST(AgwFrame, TellsTheOutstandingCountOfAYAnswer) {
  // 5 + 1 * 256 = 261.
  EXPECT_EQ(outstanding_count(agw_frame('Y', 0, "PE1NOD", "PA3ABC", "\x05\x01\0\0"s)), 261u);
  EXPECT_EQ(outstanding_count(agw_frame('Y', 0, "PE1NOD", "PA3ABC", "\x05")), std::nullopt);
}

}  // namespace
}  // namespace gate
