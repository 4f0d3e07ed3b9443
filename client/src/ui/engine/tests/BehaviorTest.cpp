/*
 * Checks how behaviour factories are found by name, how the handlers they make are attached, fed
 * events and released, and which state an element tree shares through its root. Handlers write
 * what happens to them into one journal, and a test compares it with the exact sequence expected.
 * Factories can be found only while they exist, so tests declare them as locals and let scope
 * decide what is registered. The journal outlives a single test and has to be cleared before it is
 * used.
 */
#include "ui/engine/Behavior.h"

#include <gtest/gtest.h>

namespace uie {
namespace {

std::vector<std::string> journal;

// Lives on the heap and is owned by its reference count. The private destructor rules out locals
// and a direct delete from outside, so giving back the reference in detached() is what ends it.
class Logger : public sciter::event_handler {
 public:
  Logger(std::string n, uint32_t groups) : name_(std::move(n)), groups_(groups) {}
  void attached(Element* he) override { journal.push_back(name_ + " attached " + he->tag()); }
  void detached(Element*) override {
    journal.push_back(name_ + " detached");
    // Has to stay the last statement: it can destroy the object, and the destructor still reads
    // name_ for its own entry.
    asset_release();  // gives back its own reference
  }
  // Selects the event groups delivered here: with kHandleFocus alone, mouse events pass this
  // handler by and leave no journal entry.
  uint32_t subscription() override { return groups_; }
  bool handleMouse(Element*, MouseParams& p) override {
    journal.push_back(name_ + " mouse " + std::to_string(p.cmd));
    // Claims presses only, which is why dispatchMouse returns true for kMouseDown and false for
    // kMouseMove.
    return p.cmd == kMouseDown;
  }
  bool handleFocus(Element*, FocusParams& p) override {
    journal.push_back(name_ + (p.cmd == kFocusGot ? " got focus" : " lost focus"));
    return false;
  }

 private:
  ~Logger() override { journal.push_back(name_ + " freed"); }
  std::string name_;
  uint32_t groups_;
};

class LoggerFactory : public sciter::behavior_factory {
 public:
  LoggerFactory(const char* name, uint32_t groups) : behavior_factory(name), groups_(groups) {}
  sciter::event_handler* create(Element*) override { return new Logger(name(), groups_); }

 private:
  uint32_t groups_;
};

// A factory that is found but makes no handler: attaching by its name has to return null and add
// nothing to the element.
class NullFactory : public sciter::behavior_factory {
 public:
  using behavior_factory::behavior_factory;
  sciter::event_handler* create(Element*) override { return nullptr; }
};

TEST(BehaviorRegistry, ExactNameFromTheHeadOfTheList) {
  LoggerFactory first("ui-window", kHandleAll);
  LoggerFactory second("whiteboard", kHandleAll);
  LoggerFactory shadow("ui-window", kHandleAll);  // registered last: found first
  EXPECT_EQ(sciter::behavior_factory::head(), &shadow);
  EXPECT_EQ(findBehaviorFactory("ui-window"), &shadow);
  EXPECT_EQ(findBehaviorFactory("whiteboard"), &second);
  // The whole string has to match: other case, a trailing space or a mere prefix all miss.
  EXPECT_EQ(findBehaviorFactory("UI-Window"), nullptr);
  EXPECT_EQ(findBehaviorFactory("ui-window "), nullptr);
  EXPECT_EQ(findBehaviorFactory("ui"), nullptr);
}

TEST(BehaviorRegistry, AFactoryGoneLeavesTheListSound) {
  LoggerFactory keep("keep", kHandleAll);
  {
    // Registered after keep, so it sits in front of it; its destructor has to unlink it without
    // losing keep.
    LoggerFactory brief("brief", kHandleAll);
    EXPECT_EQ(findBehaviorFactory("brief"), &brief);
  }
  EXPECT_EQ(findBehaviorFactory("brief"), nullptr);
  EXPECT_EQ(findBehaviorFactory("keep"), &keep);
}

TEST(Behaviors, AttachDispatchByGroupAndDetach) {
  journal.clear();
  LoggerFactory mouse("mouse-only", kHandleMouse);
  LoggerFactory focus("focus-only", kHandleFocus);
  NullFactory none("makes-nothing");
  auto root = Element::create("html");
  Element* body = root->appendChild(Element::create("body"));
  EXPECT_EQ(attachBehaviorByName(body, "unknown"), nullptr);
  EXPECT_EQ(attachBehaviorByName(body, "makes-nothing"), nullptr);
  ASSERT_NE(attachBehaviorByName(body, "focus-only"), nullptr);
  ASSERT_NE(attachBehaviorByName(body, "mouse-only"), nullptr);
  EXPECT_EQ(body->behaviors().size(), 2u);

  MouseParams move;
  move.cmd = kMouseMove;
  EXPECT_FALSE(dispatchMouse(body, move));
  MouseParams down;
  down.cmd = kMouseDown;
  EXPECT_TRUE(dispatchMouse(body, down));
  body->setFocus();
  body->setFocus();  // already focused: no second report
  // Focus moves to an element without behaviours, so the only entry is the loss reported by body's
  // handler.
  root->setFocus();
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "focus-only attached body", "mouse-only attached body",
                         "mouse-only mouse 2", "mouse-only mouse 4", "focus-only got focus",
                         "focus-only lost focus"}));
  journal.clear();
  // Handlers go in reverse order of attachment, and the first is freed before the next is
  // detached.
  root.reset();  // the document goes: behaviours are detached, then freed
  EXPECT_EQ(journal, (std::vector<std::string>{"mouse-only detached", "mouse-only freed",
                                               "focus-only detached", "focus-only freed"}));
}

TEST(Elements, RootAttributesFocusAndCaptureAreDocumentWide) {
  auto root = Element::create("html");
  root->setAttribute("window-id", "main");
  root->setAttribute("window-id", "main-proxy");  // replaced in place
  EXPECT_EQ(root->attributes().size(), 1u);
  root->setNativeWindow(0x42);
  Element* a = root->appendChild(Element::create("div"));
  Element* b = a->appendChild(Element::create("img"));
  EXPECT_EQ(root->appendChild(nullptr), nullptr);
  EXPECT_EQ(b->root(), root.get());
  EXPECT_EQ(b->root()->attribute("window-id"), "main-proxy");
  // Attributes are not inherited: b has to ask its root for window-id, whereas nativeWindow()
  // finds the root's handle by itself.
  EXPECT_FALSE(b->attribute("window-id"));
  EXPECT_EQ(b->nativeWindow(), 0x42u);
  b->captureMouse();
  EXPECT_TRUE(b->hasCapture());
  // The document has one capture slot, so a taking it ends b's hold without a release.
  a->captureMouse();
  EXPECT_FALSE(b->hasCapture());
  b->releaseCapture();  // not the holder: nothing changes
  EXPECT_EQ(root->captured(), a);
  a->releaseCapture();
  EXPECT_EQ(root->captured(), nullptr);
  b->setFocus();
  EXPECT_TRUE(b->hasFocus());
  EXPECT_FALSE(a->hasFocus());
}

}  // namespace
}  // namespace uie
