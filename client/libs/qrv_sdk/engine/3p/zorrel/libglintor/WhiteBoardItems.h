// The whiteboard's model: reference-counted drawing items numbered per owner
// and versioned by a path's point count, the global history whose first
// visible item starts the picture after the last clear, the per-user history
// of the hosting painter, and the pointer arrows.
//
// Threads: changed only under the owning painter's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/RefObj.h"

namespace WhiteBoard {

class Painter;
class ItemWriter;

// An item's state: number first, then version.
struct State {
  uint32_t number = 0;
  uint32_t version = 0;
  bool operator==(const State&) const = default;
};

constexpr uint32_t kFarAway = 1000000000;

class Item : public RefObj {
 public:
  enum Kind : uint32_t { kUndo = 1, kPath = 2, kClear = 3, kArrow = 4 };

  Item(uint32_t kind, uint32_t number, uint32_t owner);
  ~Item() override;

  virtual bool addPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Painter* painter);
  virtual void draw(Painter& painter, State state);
  virtual void serialize(ItemWriter& writer, State state) const;
  // Applies a received record (header included); throws Exception on a
  // malformed one.
  virtual void applyUpdate(const uint8_t* data, size_t size);
  virtual uint32_t distanceTo(int32_t x, int32_t y) const;

  State state() const { return {number, version}; }

  const uint32_t kind;
  uint32_t number;
  uint32_t version = 0;
  const uint32_t owner;
  Item* globalPrev = nullptr;
  Item* globalNext = nullptr;
  Item* userPrev = nullptr;
  Item* userNext = nullptr;
  bool visible = true;
};

class UndoItem : public Item {
 public:
  UndoItem(uint32_t number, uint32_t owner, State target) : Item(kUndo, number, owner), target(target) {}
  void serialize(ItemWriter& writer, State state) const override;
  State target;
};

class Path : public Item {
 public:
  Path(uint32_t number, uint32_t owner, int32_t x, int32_t y, uint32_t colour, int32_t width)
      : Item(kPath, number, owner), startX(x), startY(y), colour(colour), width(width) {}

  bool addPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Painter* painter) override;
  void draw(Painter& painter, State state) override;
  void serialize(ItemWriter& writer, State state) const override;
  void applyUpdate(const uint8_t* data, size_t size) override;
  uint32_t distanceTo(int32_t x, int32_t y) const override;

  bool eraser() const { return colour == 0; }

  int32_t startX, startY;
  uint32_t colour;
  int32_t width;
  std::vector<std::pair<int16_t, int16_t>> points;

 private:
  void drawSegment(Painter& painter, int64_t x, int64_t y, int64_t dx, int64_t dy);
};

class Arrow;

class Clear : public Item {
 public:
  Clear(uint32_t number, uint32_t owner, bool wholeBoard) : Item(kClear, number, owner), wholeBoard(wholeBoard) {}
  ~Clear() override;
  bool wholeBoard;
  std::vector<Arrow*> arrows;  // owned, in the order taken
};

class ArrowItem : public Item {
 public:
  static constexpr int32_t kUnset = -1000;
  ArrowItem(uint32_t number, uint32_t owner) : Item(kArrow, number, owner) {}
  void serialize(ItemWriter& writer, State state) const override;
  int32_t x = kUnset, y = kUnset;
  uint32_t colour = 0;
};

// The pointer arrow an attendee places on the board, drawn over strokes with
// the pixels under it saved.
class Arrow {
 public:
  explicit Arrow(uint32_t owner);
  ~Arrow();

  // Rectangle edges: right and bottom exclusive.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t colour = 0xFF0000FFu;
  uint32_t owner;
  uint32_t itemNumber = 0;
  bool shown = false;
  std::vector<uint32_t> bitmap;
  uint32_t bitmapColour = 0;
  // Saved background of the clipped rectangle.
  std::vector<uint32_t> saved;
  int32_t savedLeft = 0, savedTop = 0, savedWidth = 0, savedHeight = 0;

  void placeAt(int32_t x, int32_t y);
  bool meets(int32_t l, int32_t t, int32_t r, int32_t b) const { return l < right && r > left && t < bottom && b > top; }
  uint32_t distanceTo(int32_t x, int32_t y) const;
};

class GlobalHistory {
 public:
  ~GlobalHistory() { clear(); }
  void add(Item* item);
  void remove(Item* item);
  void drawFrom(Painter& painter, State state);
  void clear();
  bool hasFirstVisible() const { return m_firstVisible != nullptr; }
  Item* first() const { return m_first; }
  Item* last() const { return m_last; }
  Item* firstVisible() const { return m_firstVisible; }

 private:
  Item* m_first = nullptr;
  Item* m_last = nullptr;
  Item* m_firstVisible = nullptr;
};

class UserHistory {
 public:
  explicit UserHistory(uint32_t user) : user(user) {}
  ~UserHistory();
  UserHistory(const UserHistory&) = delete;
  UserHistory& operator=(const UserHistory&) = delete;

  // Takes a reference.
  void append(Item* item);
  // Hands the history's reference to the caller.
  Item* removeLast();
  void unlink(Item* item);
  bool setArrow(Arrow* a);
  Arrow* getOrCreateArrow();
  void recordArrow();
  void arrowRemoved(uint32_t number);
  Arrow* restoreArrowFromHistory(Item* undone);
  void releaseArrowRecord();
  // Hides the user's visible items back from the last item to the
  // previous clear; shows them again when visible is set.
  void setVisibleBack(Item* from, bool visible);
  size_t itemCount() const { return m_count; }

  const uint32_t user;
  Item* first = nullptr;
  Item* last = nullptr;
  State lastState;
  bool dirty = false;
  Arrow* arrow = nullptr;
  ArrowItem* arrowRecord = nullptr;
  ArrowItem* pendingRemoval = nullptr;
  uint64_t points = 0;

 private:
  size_t m_count = 0;
};

}  // namespace WhiteBoard
