/*
 * Checks who owns a posted callable and which thread owns the UI: a callable that cannot run is
 * freed, at once without a window or else when the window goes, and a window on a second thread is
 * refused while the first one lives. A shared token moved into the callable, watched through a
 * weak_ptr, shows when the callable is destroyed. The last test covers the program's argument
 * vector.
 */
#include "application/MessageWindow.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "application/CommandLineArguments.h"

namespace message_window_test {

TEST(MessageWindow, PostWithoutAWindowFreesTheCallable) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  Application::runOnUIThread([token = std::move(token), &ran] { ran = true; });
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
}

TEST(MessageWindow, UnrunCallablesAreFreedWithTheWindow) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    Application::MessageWindow window;
    EXPECT_EQ(Application::MessageWindow::current(), &window);
    Application::runOnUIThread([token = std::move(token)] {});
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(Application::MessageWindow::current(), nullptr);
}

TEST(MessageWindow, SecondUiThreadIsRefused) {
  std::promise<void> made, release;
  std::thread owner([&] {
    Application::MessageWindow window;
    made.set_value();
    // Keeps the first window alive until the refusal has been checked.
    release.get_future().wait();
  });
  made.get_future().wait();
  EXPECT_THROW(Application::MessageWindow(), std::runtime_error);
  release.set_value();
  owner.join();
  // Released with its window: another thread may take over.
  EXPECT_NO_THROW(Application::MessageWindow());
}

TEST(CommandLineArguments, ProgramPathFirstAndTheSameVectorEveryTime) {
  const auto& first = Application::commandLineArguments();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first[0].find("qrv_app_core_tests"), std::string::npos) << first[0];
  EXPECT_EQ(&Application::commandLineArguments(), &first);
}

}  // namespace message_window_test
