#include "common/Logger.h"

#include <gtest/gtest.h>

TEST(Logger, FreshLoggerWritesOnlyErrorLevels) {
  Log::Logger* logger = Log::Logger::instance();
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->mask(), Log::PNC | Log::FLT | Log::WRN);
}
