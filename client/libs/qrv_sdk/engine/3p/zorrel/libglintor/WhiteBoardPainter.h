// A whiteboard drawing surface: an image, its items and arrows, the current
// tool and colour, and the drawing state machine the UI drives with mouse
// events. LocalPainter runs on the attendee who hosts the board and applies
// the records other users send; RemotePainter runs on an attendee drawing on
// someone else's board: its image is a transparent overlay of the own drawing
// the host has not yet committed, and it writes its items for the host.
//
// Threads: every operation takes the painter's lock (exclusive); readers of
// the image, its revision and the painter id take it shared. The UI thread
// draws, the stream's task thread applies records, writes items and copies
// the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "common/RefObj.h"
#include "libglintor/WhiteBoardGraphics.h"
#include "libglintor/WhiteBoardItemWriter.h"
#include "libglintor/WhiteBoardItems.h"

namespace WhiteBoard {

class Painter : public RefObj {
 public:
  enum Tool : uint32_t { kPen = 1, kEraser = 2, kArrowTool = 3 };
  // Limits on what one user may hold on the hosting side.
  static constexpr uint64_t kMaxUserPoints = 1000000;
  static constexpr size_t kMaxUserItems = 100000;
  // A board is made or resized only within the screen decoder's limits.
  static constexpr int64_t kMaxPixels = int64_t{65535} * 32 * 32;
  static constexpr int32_t kMaxSide = 65535;

  ~Painter() override;

  bool startItem(int32_t x, int32_t y);
  bool moveItem(int32_t x, int32_t y);
  bool finishItem();
  bool resize(int32_t width, int32_t height);

  virtual bool writeItems(ItemWriter& writer);
  // Applies one record from a user; throws Exception on a malformed one.
  virtual void onRemoteData(uint32_t user, const uint8_t* data, size_t size);
  virtual bool undo() = 0;
  virtual bool clearMy() = 0;
  virtual bool clearAll() = 0;
  virtual bool dellMyArrow() = 0;
  virtual bool dellAllArrows() = 0;

  void setTool(uint32_t tool);
  void setColour(uint32_t colour);
  void setWidth(int32_t width);

  // Readers (shared lock).
  std::vector<uint32_t> copyImage(int32_t* width = nullptr, int32_t* height = nullptr) const;
  // The same into `out`, whose memory is kept from one copy to the next.
  void copyImageInto(std::vector<uint32_t>& out, int32_t* width, int32_t* height) const;
  int32_t revision() const;
  uint32_t painterId() const;
  uint32_t colour() const;
  // The board belongs to this client (a LocalPainter): it hosts the drawing.
  bool isHosting() const { return m_hosting; }
  uint32_t tool() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_tool;
  }
  // Hands the image to visit under the shared lock, without a copy:
  // visit(revision, bytes blue-green-red-alpha, width, height, row stride).
  template <class Visit>
  void readImage(Visit&& visit) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    visit(m_revision, reinterpret_cast<const uint8_t*>(m_image.pixels()), m_image.width(), m_image.height(),
          m_image.stride());
  }
  // A point the local user asks about: whose drawing lies nearest. The
  // stream takes it (and clears it) when it next flushes.
  void requestDrawInfo(int32_t x, int32_t y);
  bool takeDrawInfoRequest(int32_t& x, int32_t& y);

  // For items drawing themselves (called under the lock).
  Graphics& graphics() { return m_graphics; }
  Image& image() { return m_image; }
  void hideArrowsOver(int64_t left, int64_t top, int64_t right, int64_t bottom);

 protected:
  Painter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height, uint32_t background, bool hosting);

  virtual void afterItemStarted() = 0;
  virtual void arrowPlaced() = 0;

  void redraw();
  void redrawArrows();
  void showArrow(Arrow& arrow);
  void hideArrow(Arrow& arrow);
  void putOnBoard(Arrow& arrow);
  void takeOffBoard(Arrow& arrow);
  bool onBoard(const Arrow& arrow) const;
  void finishStroke();
  void drawArrowAt(Arrow& arrow, int32_t x, int32_t y, uint32_t colour);

  const uint32_t m_id;
  const uint32_t m_ownUser;
  Image m_image;
  Graphics m_graphics;
  mutable std::shared_mutex m_lock;
  const bool m_hosting;
  uint32_t m_tool = kPen;
  uint32_t m_colour = 0xFF000080u;
  int32_t m_width = 4;
  int32_t m_drawState = 0;
  int32_t m_lastX = 0, m_lastY = 0;
  uint32_t m_itemCounter = 0;
  int32_t m_revision = 0;
  bool m_drawInfoPending = false;
  int32_t m_drawInfoX = 0, m_drawInfoY = 0;
  GlobalHistory m_history;
  RefObj::Ptr m_current;
  std::vector<Arrow*> m_board;  // oldest first; not owned
  Arrow* m_ownArrow = nullptr;  // remote side: owned; hosting side: the own history's
};

class LocalPainter : public Painter {
 public:
  LocalPainter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height, uint32_t background);
  ~LocalPainter() override;

  void onRemoteData(uint32_t user, const uint8_t* data, size_t size) override;
  bool undo() override;
  bool clearMy() override;
  bool clearAll() override;
  bool dellMyArrow() override;
  bool dellAllArrows() override;

  // The next user whose state changed: user id and state; 0 when none.
  uint32_t takeDirtyUser(State& state);
  void markAllUsersDirty();
  // Owner of the nearest visible drawing and its distance, or the defaults.
  std::pair<uint32_t, uint32_t> findNearest(int32_t x, int32_t y, uint32_t defaultOwner, uint32_t limit);

 protected:
  void afterItemStarted() override;
  void arrowPlaced() override;

 private:
  UserHistory& historyOf(uint32_t user);
  void applyUndoRequest(UserHistory& h, State target);
  void giveBackArrow(Arrow* arrow, UserHistory* to);
  void hideUserItems(UserHistory& h, bool visible);
  void markDirty(UserHistory& h);

  UserHistory m_own;
  std::map<uint32_t, std::unique_ptr<UserHistory>> m_users;
  std::deque<uint32_t> m_dirty;
};

class RemotePainter : public Painter {
 public:
  RemotePainter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height);
  ~RemotePainter() override;

  bool writeItems(ItemWriter& writer) override;
  void onRemoteData(uint32_t user, const uint8_t* data, size_t size) override;
  bool undo() override;
  bool clearMy() override;
  bool clearAll() override;
  bool dellMyArrow() override;
  bool dellAllArrows() override;

  void hostStateCommitted(State state);
  State hostState() const;
  void setHostReady(bool ready);

 protected:
  void afterItemStarted() override;
  void arrowPlaced() override;

 private:
  void commitUndo();
  void removeFromHistory(Item* item);
  void appendToSend(Item* item);

  State m_sent;
  State m_host;
  bool m_hostReady = false;
  Item* m_nextToSend = nullptr;
  ArrowItem* m_arrowRecord = nullptr;
  ArrowItem* m_pendingRemoval = nullptr;
};

}  // namespace WhiteBoard
