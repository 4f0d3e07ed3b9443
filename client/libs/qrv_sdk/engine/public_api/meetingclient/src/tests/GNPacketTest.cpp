// The screen-sharing signalling packets on the wire: known bytes, every kind
// read back from what it writes, the reader's refusals, the buffer's growth
// and borrowed bytes, and the two text helpers beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/TextHelpers.h"

namespace gn_packet_test {

using Bytes = std::vector<uint8_t>;

// Turns a refusal into its text, and a successful read into "read", so that one string comparison
// covers both outcomes. It catches Exception alone: any other kind, such as a failed allocation,
// escapes and fails the test.
std::string readError(const Bytes& bytes) {
  tb::Buffer buffer;
  buffer.assign(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
  try {
    tb::deserialize(buffer);
  } catch (const Exception& e) {
    return e.what();
  }
  return "read";
}

// Lowest byte first, as the packets are written: 43690 is 0xAAAA and becomes AA AA 00 00, and 1107
// is 0x453 and becomes 53 04 00 00.
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GNPacketTest, KnownPacketsWriteTheirExactBytes) {
  EXPECT_EQ(tb::GNPresenterTakeControlPkt().bytes(),
            (Bytes{0xAA, 0xAA, 0, 0, 0x53, 0x04, 0, 0, 0xBB, 0xBB, 0, 0}));
  tb::GNDirectorRequestPkt request;
  // Distinct values pin the field order on the wire: 5 for the first field, then 7.
  request.setInt(tb::GNDirectorRequestPkt::kToWhom, 5);
  request.setInt(tb::GNDirectorRequestPkt::kFromWho, 7);
  EXPECT_EQ(request.bytes(), (Bytes{0xAA, 0xAA, 0, 0, 0x55, 0x04, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 0xBB, 0xBB, 0, 0}));
  // An empty sequence is its count alone.
  tb::GNWhiteBoardActionPkt action;
  // A negative integer travels as its two's complement, so -2 is expected as 0xFFFFFFFE.
  action.setInt(0, -2);
  EXPECT_EQ(action.bytes(), cat({u32(43690), u32(1202), u32(0xFFFFFFFE), u32(48059)}));
  EXPECT_EQ(tb::GNPresenterCursorPkt().bytes(), cat({u32(43690), u32(1106), u32(0), u32(0), u32(0), u32(48059)}));
}

// Each kind with every field set away from its initial value reads back as
// the same kind with the same bytes, and a reader stops at its end marker.
TEST(GNPacketTest, EveryKindReadsBackWhatItWrote) {
  // The order here must match the list of type numbers checked after the loop, so a new kind has
  // to be added to both at the same place.
  std::vector<std::function<std::shared_ptr<tb::GNPacket>()>> kinds = {
      [] { return std::make_shared<tb::GNInfoBlockPkt>(); },
      [] { return std::make_shared<tb::GNSessionStatusPkt>(); },
      [] { return std::make_shared<tb::GNScreenBlocksPkt>(); },
      [] { return std::make_shared<tb::GNDropPkt>(); },
      [] { return std::make_shared<tb::GNCompoundMsgPkt>(); },
      [] { return std::make_shared<tb::GNEndOfFramePkt>(); },
      [] { return std::make_shared<tb::GNParticipantClickPkt>(); },
      [] { return std::make_shared<tb::GNCapabilitiesPkt>(); },
      [] { return std::make_shared<tb::GNDirectorPromotePkt>(); },
      [] { return std::make_shared<tb::GNDirectorPromoteStatusPkt>(); },
      [] { return std::make_shared<tb::GNDirectorKeyboardEventPkt>(); },
      [] { return std::make_shared<tb::GNDirectorMouseEventPkt>(); },
      [] { return std::make_shared<tb::GNDirectorScrollWheelEventPkt>(); },
      [] { return std::make_shared<tb::GNDirectorClipboardContentPkt>(); },
      [] { return std::make_shared<tb::GNPresenterCursorPkt>(); },
      [] { return std::make_shared<tb::GNPresenterTakeControlPkt>(); },
      [] { return std::make_shared<tb::GNPresenterReleaseControlPkt>(); },
      [] { return std::make_shared<tb::GNDirectorRequestPkt>(); },
      [] { return std::make_shared<tb::GNRemoteWhiteBoardAllowedPkt>(); },
      [] { return std::make_shared<tb::GNWhiteBoardModePkt>(); },
      [] { return std::make_shared<tb::GNWhiteBoardActionPkt>(); },
  };
  std::vector<int32_t> types;
  for (auto& make : kinds) {
    auto packet = make();
    types.push_back(packet->type());
    for (size_t i = 0; i < packet->entryCount(); ++i) {
      // Integers, else byte or char sequences; int sequences stay empty.
      try {
        // The kind of a field is found by trying: setInt refuses a field that holds a sequence,
        // and setText then refuses one that holds ints. What is left must answer getInts, and it
        // is sent empty.
        packet->setInt(i, 1);
      } catch (const Exception&) {
        try {
          // The index is part of the text ("ab0", "ab1"), so two text fields read back in the
          // wrong order would change the bytes.
          packet->setText(i, "ab" + std::to_string(i));
        } catch (const Exception&) {
          EXPECT_TRUE(packet->getInts(i).empty());
        }
      }
    }
    Bytes wire = packet->bytes();
    // The two extra bytes look like the start of another packet. The reader must leave them alone,
    // which the read position checks below.
    Bytes received = cat({wire, Bytes{0xAA, 0xAA}});
    tb::Buffer buffer;
    // The bytes are borrowed here, so received has to live as long as the buffer is read.
    buffer.assign(received.data(), static_cast<uint32_t>(received.size()), false);
    auto back = tb::deserialize(buffer);
    SCOPED_TRACE(packet->type());
    EXPECT_EQ(back->type(), packet->type());
    // Comparing the bytes written again covers the fields of any kind without naming them.
    EXPECT_EQ(back->bytes(), wire);
    EXPECT_EQ(buffer.readPos(), wire.size());
  }
  EXPECT_EQ(types, (std::vector<int32_t>{1001, 1005, 1006, 1007, 1020, 1023, 1024, 1025, 1100, 1101, 1102, 1103,
                                         1104, 1105, 1106, 1107, 1108, 1109, 1200, 1201, 1202}));
}

TEST(GNPacketTest, KindsStartWithTheirInitialValues) {
  // The message count starts at 1, unlike the flags and the bool below, which start at 0 and
  // false.
  EXPECT_EQ(tb::GNCompoundMsgPkt().getInt(tb::GNCompoundMsgPkt::kMsgCount), 1);
  EXPECT_EQ(tb::GNScreenBlocksPkt().getInt(tb::GNScreenBlocksPkt::kScreenStateFlags), 0);
  EXPECT_FALSE(tb::GNRemoteWhiteBoardAllowedPkt().getBool(0));
  // The base packet has type 0 and no fields.
  EXPECT_EQ(tb::GNPacket().type(), 0);
  EXPECT_EQ(tb::GNPacket().entryCount(), 0u);
}

TEST(GNPacketTest, ReaderRefusesDamagedPacketsWithTheirReason) {
  // This packet is 20 bytes: start marker, type, two integers and end marker, four bytes each. The
  // cuts below rely on that: 10 bytes end in the middle of the first integer, and dropping the
  // last 4 removes just the end marker.
  Bytes request = tb::GNDirectorRequestPkt().bytes();
  Bytes badEnd = request;
  // Only the top byte of the end marker changes, so a reader that compared just its BB BB would
  // let this pass.
  badEnd.back() = 0x01;
  // The two sequence rows announce more than follows. A count of 4294967295 with three bytes
  // behind it must be refused by the buffer's own error, and a count of 2 is followed by one whole
  // int, 9, and half of the next.
  struct Case {
    const char* label;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"start marker", cat({u32(43691), u32(1107), u32(48059)}), "GNPacket deserialization error: wrong start MB"},
      {"type 1003", cat({u32(43690), u32(1003), u32(48059)}), "GNPacket deserialization error: unknown packet type"},
      {"end BB BB 00 01", badEnd, "GNPacket deserialization error: wrong end MB"},
      {"a field cut short", Bytes(request.begin(), request.begin() + 10), "Failed to fetch data from buffer"},
      {"no end marker", Bytes(request.begin(), request.end() - 4), "Failed to fetch data from buffer"},
      {"count 4294967295 and three bytes", cat({u32(43690), u32(1105), u32(1), u32(4294967295u), Bytes{1, 2, 3}}),
       "Failed to fetch data from buffer"},
      {"int sequence longer than the bytes", cat({u32(43690), u32(1006), u32(0), u32(2), u32(9), Bytes{1, 2}}),
       "Failed to fetch data from buffer"},
      {"two bytes", Bytes{0xAA, 0xAA}, "Failed to fetch data from buffer"},
  };
  for (auto& c : cases) EXPECT_EQ(readError(c.bytes), c.error) << c.label;
}

TEST(GNPacketTest, AccessorsRefuseAnIndexPastTheFields) {
  tb::GNSessionStatusPkt status;
  try {
    // Index 1 is already past the fields of this kind. Without the FAIL after it, a missing
    // refusal would pass unnoticed.
    status.setInt(1, 1);
    FAIL() << "no refusal";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "GNPacket: wrong entry index");
  }
  EXPECT_THROW(tb::GNPresenterTakeControlPkt().getInt(0), Exception);
}

TEST(GNPacketTest, BufferAllocatesExactlyFirstThenGrowsInSteps) {
  tb::Buffer buffer;
  EXPECT_TRUE(buffer.owned());
  EXPECT_EQ(buffer.data(), nullptr);
  uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The first append allocates just what it needs, 10. The next needs 11 and grows the capacity by
  // a step of 4096 to 4106.
  buffer.append(ten, 10);
  EXPECT_EQ(buffer.capacity(), 10u);
  buffer.append(ten, 1);
  EXPECT_EQ(buffer.capacity(), 4106u);
  EXPECT_EQ(buffer.size(), 11u);
  // Appending nothing must leave the size as it is.
  buffer.append(ten, 0);
  EXPECT_EQ(buffer.size(), 11u);
  uint8_t out[11];
  buffer.read(out, 11);
  // The eleventh byte comes from the second append, so the old content and the new byte both
  // survived the growth. With the read position now at the end, one more byte is refused.
  EXPECT_EQ(out[10], 1);
  try {
    buffer.read(out, 1);
    FAIL() << "read past the end";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to fetch data from buffer");
  }
}

// Borrowed bytes are read in place, and the first write copies them away
// instead of growing or overwriting the caller's memory.
TEST(GNPacketTest, BufferNeverWritesToBorrowedBytes) {
  uint8_t caller[4] = {9, 8, 7, 6};
  tb::Buffer buffer;
  buffer.assign(caller, 4, false);
  EXPECT_FALSE(buffer.owned());
  EXPECT_EQ(buffer.data(), caller);
  uint8_t more[2] = {1, 2};
  // Taking a copy is what turns the buffer into an owner; the four old bytes come first and the
  // new ones follow.
  buffer.append(more, 2);
  EXPECT_TRUE(buffer.owned());
  EXPECT_NE(buffer.data(), caller);
  EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), (Bytes{9, 8, 7, 6, 1, 2}));

  tb::Buffer other;
  other.assign(caller, 4, false);
  // A copying assign on a buffer that borrows must allocate. Copying into the current memory would
  // turn the caller's 9, 8 into 1, 2, which the last check would catch.
  other.assign(more, 2, true);
  EXPECT_TRUE(other.owned());
  EXPECT_EQ(Bytes(other.data(), other.data() + other.size()), (Bytes{1, 2}));
  EXPECT_EQ(Bytes(caller, caller + 4), (Bytes{9, 8, 7, 6}));
}

TEST(GNPacketTest, SplitTextKeepsOrDropsEmptyPiecesAndStopsAtTheFirst) {
  using V = std::vector<std::string>;
  // With splitAll off, the text is cut once and the rest stays whole: "a b c" gives "a" and "b c".
  // Two blanks in a row enclose an empty piece, which keepEmpty keeps or drops, and an empty text
  // with keepEmpty gives one empty piece, not none.
  struct Case {
    std::string text;
    bool keepEmpty, splitAll;
    V pieces;
  } cases[] = {
      {"a b c", false, false, V{"a", "b c"}},
      {"a b c", false, true, V{"a", "b", "c"}},
      {"a  b", false, true, V{"a", "b"}},
      {"a  b", true, true, V{"a", "", "b"}},
      {"abc", true, true, V{"abc"}},
      {" a ", false, true, V{"a"}},
      {"", true, true, V{""}},
  };
  for (auto& c : cases)
    EXPECT_EQ(tb::splitText(c.text, " ", c.keepEmpty, c.splitAll), c.pieces)
        << "'" << c.text << "' " << c.keepEmpty << c.splitAll;
  EXPECT_EQ(tb::splitText("a::b::c", "::", false, true), (V{"a", "b", "c"}));
}

TEST(GNPacketTest, TrimTextStripsBothEnds) {
  // This is a set of characters to strip, in any mix and order, not a string to match as a whole.
  // Blanks inside the text stay.
  const std::string space = "\t\n\v\f\r ";
  struct Case {
    std::string in, out;
  } cases[] = {{"   ", ""}, {"\t a b \r\n", "a b"}, {"x", "x"}, {"", ""}};
  for (auto& c : cases) {
    // trimText changes its argument and also returns the result, so it works on a copy and both
    // are checked.
    std::string text = c.in;
    EXPECT_EQ(tb::trimText(text, space), c.out);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace gn_packet_test
