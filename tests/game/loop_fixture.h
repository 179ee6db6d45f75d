// The frame loop on the fake back end and a fake clock that sleeps by moving on.
#pragma once
#include <gtest/gtest.h>

#include "core/game_clock.h"
#include "game/controls.h"
#include "game/frame_loop.h"
#include "game/startup.h"
#include "platform/clock.h"
#include "platform/test_backend.h"
#include "platform/window.h"
#include "sim/race_state.h"

inline uint64_t fake_ms;
inline uint64_t fake_slept_ms;
inline uint64_t fake_now() { return fake_ms; }
inline void fake_sleep(uint32_t ms) {
  uint32_t step = ms ? ms : 1;
  fake_ms += step;
  fake_slept_ms += step;
}

struct Loop : ::testing::Test {
  void SetUp() override {
    fake_ms = 1000000;
    fake_slept_ms = 0;
    static const ravn_clock_source fake = {.now_ms = fake_now, .sleep_ms = fake_sleep};
    ASSERT_EQ(ravn_set_clock(&fake), 1);
    ravn_test_backend_install();
    game = {};
    game.window = ravn_open_gl_window("t", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(game.window, nullptr);
    quit_request = 0;
    menu_screen = MENU_NONE;
    race_state_reset();
    frame_loop_reset();
    controls_reset();
    game_clock = 0;
    frame_loop_begin();
  }
  void TearDown() override {
    ravn_close_gl_window(game.window);
    game.window = nullptr;
    ravn_test_backend_remove();
    ravn_set_clock(nullptr);
  }
  // One pass that took ms milliseconds of real time before its measurement.
  void frame(uint64_t ms) {
    fake_ms += ms;
    ASSERT_EQ(frame_loop_pass(), 1);
  }
};
