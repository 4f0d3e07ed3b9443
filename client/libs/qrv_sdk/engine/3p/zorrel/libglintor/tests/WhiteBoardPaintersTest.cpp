#include <gtest/gtest.h>

#include <vector>

#include "common/Exception.h"
#include "libglintor/WhiteBoardPainter.h"

namespace WhiteBoard {
namespace {

constexpr int kW = 240, kH = 160;
constexpr uint32_t kBoard = 0xFFF8F8F0u;
constexpr uint32_t kRemoteUser = 7;

// A remote painter linked to a hosting painter in process: records go to the
// host after every drawing event, acknowledgements come back on commit().
struct Board {
  Board()
      : hostRef(RefObj::Ptr::adopt(new LocalPainter(1, 100, kW, kH, kBoard))),
        remoteRef(RefObj::Ptr::adopt(new RemotePainter(1, kRemoteUser, kW, kH))),
        referenceRef(RefObj::Ptr::adopt(new LocalPainter(2, 100, kW, kH, kBoard))),
        host(hostRef.as<LocalPainter>()),
        remote(remoteRef.as<RemotePainter>()),
        reference(referenceRef.as<LocalPainter>()) {
    remote->setHostReady(true);
  }

  // Delivers what the remote painter writes; returns the records.
  std::vector<std::vector<uint8_t>> pump(bool deliver = true) {
    std::vector<std::vector<uint8_t>> records;
    ItemBuffer buffer;
    while (remote->writeItems(buffer)) {
      records.emplace_back(buffer.data(), buffer.data() + buffer.size());
      if (deliver) host->onRemoteData(kRemoteUser, buffer.data(), buffer.size());
      buffer.reset();
    }
    return records;
  }

  void commit() {
    State state;
    for (uint32_t user; (user = host->takeDirtyUser(state)) != 0;)
      if (user == kRemoteUser) remote->hostStateCommitted(state);
  }

  // The same stroke on the remote painter (sent as it is drawn) and on the
  // reference painter drawn by its own user.
  void stroke(uint32_t tool, uint32_t colour, std::vector<std::pair<int, int>> points) {
    for (Painter* p : {static_cast<Painter*>(remote), static_cast<Painter*>(reference)}) {
      p->setTool(tool);
      p->setColour(colour);
    }
    remote->startItem(points[0].first, points[0].second);
    reference->startItem(points[0].first, points[0].second);
    pump();
    for (size_t i = 1; i < points.size(); ++i) {
      remote->moveItem(points[i].first, points[i].second);
      reference->moveItem(points[i].first, points[i].second);
      pump();
    }
    remote->finishItem();
    reference->finishItem();
  }

  void arrowAt(int x, int y, uint32_t colour) {
    for (Painter* p : {static_cast<Painter*>(remote), static_cast<Painter*>(reference)}) {
      p->setTool(Painter::kArrowTool);
      p->setColour(colour);
      ASSERT_TRUE(p->startItem(x, y));
    }
    pump();
  }

  // Strokes drawn live stamp their first point twice (the dot, then the
  // segment); a board redrawn from its history stamps it once. After the host
  // redrew, the reference is compared redrawn too.
  bool hostMatchesReference(bool redrawn = false) const {
    if (redrawn) redraw(reference);
    return host->copyImage() == reference->copyImage();
  }
  static void redraw(Painter* p) {
    p->resize(kW + 1, kH);
    p->resize(kW, kH);
  }
  bool overlayEmpty() const {
    for (uint32_t p : remote->copyImage())
      if (p != 0) return false;
    return true;
  }

  RefObj::Ptr hostRef, remoteRef, referenceRef;
  LocalPainter* host;
  RemotePainter* remote;
  LocalPainter* reference;
};

TEST(WhiteBoardPainters, RemoteStrokesUndoAndClearsReachTheHost) {
  Board b;
  b.stroke(Painter::kPen, 0xFFCC2200u, {{20, 20}, {60, 30}, {100, 25}, {100, 90}});
  b.stroke(Painter::kPen, 0xFF0033AAu, {{30, 100}, {200, 100}, {180, 140}});
  b.stroke(Painter::kEraser, 0, {{60, 90}, {80, 110}});
  EXPECT_FALSE(b.overlayEmpty());  // drawn, not yet committed
  ASSERT_TRUE(b.hostMatchesReference());
  b.commit();
  EXPECT_TRUE(b.overlayEmpty());

  // Undo of the eraser stroke.
  ASSERT_TRUE(b.remote->undo());
  EXPECT_FALSE(b.remote->undo());  // one request at a time
  b.pump();
  b.commit();
  ASSERT_TRUE(b.reference->undo());
  EXPECT_TRUE(b.hostMatchesReference(true));

  // The remote user's own clear hides only that user's strokes.
  ASSERT_TRUE(b.host->startItem(5, 150));
  b.host->moveItem(230, 150);
  b.host->finishItem();
  b.reference->setTool(Painter::kPen);
  b.reference->setColour(0xFF000080u);
  ASSERT_TRUE(b.remote->clearMy());
  b.pump();
  b.commit();
  // The reference: a clear of the first strokes, then the host's own stroke.
  RefObj::Ptr expected = RefObj::Ptr::adopt(new LocalPainter(3, 100, kW, kH, kBoard));
  auto* e = expected.as<LocalPainter>();
  e->startItem(5, 150);
  e->moveItem(230, 150);
  e->finishItem();
  Board::redraw(e);
  EXPECT_EQ(b.host->copyImage(), e->copyImage());

  // Undoing the clear brings the remote strokes back.
  b.remote->setTool(Painter::kPen);
  ASSERT_TRUE(b.remote->undo());
  b.pump();
  b.commit();
  b.reference->startItem(5, 150);
  b.reference->moveItem(230, 150);
  b.reference->finishItem();
  EXPECT_TRUE(b.hostMatchesReference(true));

  // The host's whole-board clear and its undo.
  ASSERT_TRUE(b.host->clearAll());
  ASSERT_TRUE(b.reference->clearAll());
  EXPECT_TRUE(b.hostMatchesReference(true));
  const auto blank = RefObj::Ptr::adopt(new LocalPainter(4, 100, kW, kH, kBoard));
  EXPECT_EQ(b.host->copyImage(), blank.as<LocalPainter>()->copyImage());
  ASSERT_TRUE(b.host->undo());
  ASSERT_TRUE(b.reference->undo());
  EXPECT_TRUE(b.hostMatchesReference(true));
}

TEST(WhiteBoardPainters, RemoteArrowsArePlacedMovedRemovedAndRestored) {
  Board b;
  b.stroke(Painter::kPen, 0xFF116611u, {{10, 80}, {230, 80}});
  b.arrowAt(100, 70, 0xFFFF0000u);
  ASSERT_TRUE(b.hostMatchesReference());
  b.commit();
  EXPECT_TRUE(b.overlayEmpty());

  b.arrowAt(160, 100, 0xFFFF0000u);  // moved
  EXPECT_TRUE(b.hostMatchesReference());
  b.commit();

  ASSERT_TRUE(b.remote->dellMyArrow());
  ASSERT_TRUE(b.reference->dellMyArrow());
  b.pump();
  EXPECT_TRUE(b.hostMatchesReference());
  b.commit();

  ASSERT_TRUE(b.remote->undo());  // the removal comes back
  b.pump();
  b.commit();
  ASSERT_TRUE(b.reference->undo());
  EXPECT_TRUE(b.hostMatchesReference(true));

  ASSERT_TRUE(b.remote->undo());  // and the placement goes
  b.pump();
  b.commit();
  ASSERT_TRUE(b.reference->undo());
  EXPECT_TRUE(b.hostMatchesReference(true));
}

TEST(WhiteBoardPainters, ReconnectResendsOnlyWhatTheHostLacks) {
  Board b;
  b.stroke(Painter::kPen, 0xFF202020u, {{10, 10}, {50, 10}, {50, 50}});
  b.commit();
  // A stroke in progress: two points reach the host, two are lost.
  b.remote->setTool(Painter::kPen);
  b.reference->setTool(Painter::kPen);
  const std::vector<std::pair<int, int>> points = {{100, 100}, {120, 110}, {140, 100}, {160, 120}, {180, 100}};
  b.remote->startItem(100, 100);
  b.reference->startItem(100, 100);
  b.pump();
  for (int i = 1; i <= 2; ++i) {
    b.remote->moveItem(points[static_cast<size_t>(i)].first, points[static_cast<size_t>(i)].second);
    b.reference->moveItem(points[static_cast<size_t>(i)].first, points[static_cast<size_t>(i)].second);
    b.pump();
  }
  b.commit();
  for (int i = 3; i <= 4; ++i) {
    b.remote->moveItem(points[static_cast<size_t>(i)].first, points[static_cast<size_t>(i)].second);
    b.reference->moveItem(points[static_cast<size_t>(i)].first, points[static_cast<size_t>(i)].second);
  }
  b.remote->finishItem();
  b.reference->finishItem();
  b.pump(false);
  b.remote->setTool(Painter::kPen);
  b.remote->startItem(20, 140);
  b.remote->moveItem(60, 150);
  b.remote->finishItem();
  b.pump(false);
  b.reference->startItem(20, 140);
  b.reference->moveItem(60, 150);
  b.reference->finishItem();

  // The connection comes back: the stroke's two missing points, then the
  // whole new stroke.
  b.remote->setHostReady(false);
  b.remote->setHostReady(true);
  const auto records = b.pump();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), 12u + 8u);       // continuation: 2 points
  EXPECT_EQ(records[0][2], 2);                  // count
  EXPECT_EQ(records[0][8], 4);                  // version
  EXPECT_EQ(records[1].size(), 12u + 16u + 4u);  // full form, 1 point
  // The new stroke arrived whole, so the host drew it without its first dot:
  // the boards agree once both are redrawn.
  Board::redraw(b.host);
  EXPECT_TRUE(b.hostMatchesReference(true));
  b.commit();
  EXPECT_TRUE(b.overlayEmpty());
}

TEST(WhiteBoardPainters, HostRefusesBrokenAndOversizedRecords) {
  RefObj::Ptr ref = RefObj::Ptr::adopt(new LocalPainter(1, 100, 16, 16, kBoard));
  auto* host = ref.as<LocalPainter>();
  auto expectError = [&](std::vector<uint8_t> record, const char* text) {
    try {
      host->onRemoteData(5, record.data(), record.size());
      ADD_FAILURE() << "no error for " << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectError({1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, "Too small data for WB Item 16");
  expectError({4, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "Too small data for WB Arrow 20");
  expectError({2, 0}, "Too small data for WB Item 2");

  // At most 1,000,000 points per user: the sixteenth full record of 65,535
  // points is refused and changes nothing.
  ItemBuffer record;
  State state;
  for (uint32_t n = 1; n <= 16; ++n) {
    record.reset();
    record.putU16(Item::kPath);
    record.putU16(65535);
    record.putU32(n);
    record.putU32(65535);
    record.putU32(0xFF000000u);
    record.putU32(4);
    record.putU32(8);
    record.putU32(8);
    for (int i = 0; i < 65535; ++i) record.putU32(0);
    host->onRemoteData(5, record.data(), record.size());
    ASSERT_EQ(host->takeDirtyUser(state), n < 16 ? 5u : 0u) << n;
  }
  EXPECT_EQ(state.number, 15u);

  // At most 100,000 items per user (on a board of its own: every clear
  // redraws the board).
  RefObj::Ptr other = RefObj::Ptr::adopt(new LocalPainter(2, 100, 8, 8, kBoard));
  auto* small = other.as<LocalPainter>();
  for (uint32_t n = 1; n <= 100001; ++n) {
    const uint8_t clear[] = {3, 0, 0, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n >> 16), 0, 0, 0, 0, 0};
    small->onRemoteData(6, clear, sizeof clear);
    if (n >= 100000) {
      ASSERT_EQ(small->takeDirtyUser(state), n == 100000 ? 6u : 0u) << n;
    }
  }
  EXPECT_EQ(state.number, 100000u);

  // Boards only within the decoder's limits.
  EXPECT_FALSE(host->resize(65536, 10));
  EXPECT_FALSE(host->resize(65535, 65535));
  EXPECT_TRUE(host->resize(32, 20));
}

}  // namespace
}  // namespace WhiteBoard
