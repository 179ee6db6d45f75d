// A window on the test back end, opened fresh for each case.
#pragma once
#include <gtest/gtest.h>

#include "platform/test_backend.h"
#include "platform/window.h"

struct test_window : ::testing::Test {
  ravn_window *window = nullptr;
  void SetUp() override {
    ravn_test_backend_install();
    window = ravn_open_gl_window("test", 640, 480, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    ravn_close_gl_window(window);
    ravn_test_backend_remove();
  }
};
