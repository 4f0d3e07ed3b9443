// Two programs started once for a whole suite of window tests: A, in its
// window, signed in as the demo account (1001), and B, in a window of its
// own on the same display, signed in as the second account (1002), both on
// one local service. Starting and signing in two programs costs more than
// most cases that use them, so a suite starts them in SetUpTestSuite and
// each case goes on from where the last one left the screens.
//
// A suite derives its programs from TwoAccounts (their steps as public
// member functions) and its fixture from SharedPrograms<ThoseSteps>; each
// TEST_F calls one step through programs().
//
// Threads: the test's thread only.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "ProgramDriver.h"

namespace qrv_program {

class TwoAccounts : public MeetingDriver {
 public:
  // Starts both and signs each in; ready() tells whether that went through.
  void startBoth();
  void stopBoth();
  bool ready() const { return ready_; }
  // The fixture's body: the steps are called from the suite's cases.
  void TestBody() override {}

 protected:
  // The number the phone service registered for that subscription, as its
  // register frame gave it; empty while there is none.
  std::string registeredPhone(const std::string& subscription);
  static std::string digitsOf(const std::string& text);
  // A real click on an element of B's main window, raised first; and B's
  // window given the keyboard, for keys typed next.
  void clickInSecond(const std::string& selector);
  void focusSecond();
  // A's window raised and given the keyboard again.
  void focusFirst();
  // Opens a screen from B's sidebar by a real click.
  void openSecondScreen(const std::string& screen);
  // The page's state of B for a failure's report.
  std::string secondPageState();

  unsigned long bWindow_ = 0;

 private:
  bool ready_ = false;
};

template <class Programs>
class SharedPrograms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    programs_ = new Programs;
    programs_->startBoth();
  }
  static void TearDownTestSuite() {
    programs_->stopBoth();
    delete programs_;
    programs_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(programs_ && programs_->ready()) << "the programs did not start"; }
  static Programs& programs() { return *programs_; }

 private:
  inline static Programs* programs_ = nullptr;
};

}  // namespace qrv_program
