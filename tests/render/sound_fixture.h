// Data folders, a log and bike stand-ins for the engine-sound tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/message_ring.h"
#include "file_fixture.h"
#include "platform/log.h"
#include "render/engine_sound.h"
#include "sim/bike_info.h"
#include "sim/rider_view.h"

struct EngineSounds : Files {
  void SetUp() override {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
    message_ring_clear();
  }
  void TearDown() override {
    engine_sound_shutdown();
    Files::TearDown();
  }
  std::string log() { return read_file(dir / "log.txt"); }
  // A data file in the data folder ("@name").
  void data_file(const std::string &name, const std::string &bytes) { put("data/" + name, bytes); }
};

// Only the class is read of a rider's view when no texture name is asked.
struct fake_bike {
  std::unique_ptr<bike_info> info = std::make_unique<bike_info>();
  std::unique_ptr<rider_view> view = std::make_unique<rider_view>();
  explicit fake_bike(const char *class_name) {
    snprintf(info->class_name, sizeof info->class_name, "%s", class_name);
    view->info = info.get();
  }
  operator const rider_view *() const { return view.get(); }
};

// s16le bytes of the samples, given in units of 1/32768.
inline std::string s16_bytes(const std::vector<int> &samples) {
  std::string out;
  for (int s : samples) {
    out += (char)(s & 0xff);
    out += (char)((s >> 8) & 0xff);
  }
  return out;
}

// A fresh record on the heap (each holds a ring of 32768 floats).
inline std::unique_ptr<engine_sound> new_engine_sound() { return std::make_unique<engine_sound>(); }
