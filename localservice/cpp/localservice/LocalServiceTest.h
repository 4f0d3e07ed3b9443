#pragma once

// GoogleTest fixture: a fresh local service for every test of the suite.

#include <gtest/gtest.h>

#include "localservice/LocalService.h"

namespace Testing {

class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_THROW(service.start()); }
    void TearDown() override {
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << "the local service did not stop cleanly";
        }
    }

    LocalService service;
};

}  // namespace Testing
