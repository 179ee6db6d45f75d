// The back end and the input devices are tables of functions, checked where
// they are installed: a table with a null slot is refused, never called.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input_fixture.h"
#include "platform/input_devices.h"
#include "platform/log.h"
#include "test_support.h"

namespace {

// The log encloses the window's lifetime: it opens before the base SetUp and closes after the base
// TearDown, so messages from both are kept.
struct PlatformTables : test_window {
  temp_folder dir;
  void SetUp() override {
    ravn_log_reset();
    ravn_log_start((dir / "log").c_str());
    test_window::SetUp();
  }
  void TearDown() override {
    test_window::TearDown();
    ravn_close_log();
  }
  // Reads the file while the log is still open, so it relies on entries reaching the file as they
  // are made.
  bool logged(const std::string &line) { return read_file(dir / "log").find(line) != std::string::npos; }
};

} // namespace

TEST_F(PlatformTables, BackEndMissingASlotIsRefusedAndTheCurrentOneStays) {
  const ravn_backend *fake = ravn_backend_current();
  struct Case {
    const char *slot;
    void (*clear)(ravn_backend &);
  } cases[] = {
      {"desktop_mode", [](ravn_backend &b) { b.desktop_mode = nullptr; }},
      {"create_window", [](ravn_backend &b) { b.create_window = nullptr; }},
      {"swap", [](ravn_backend &b) { b.swap = nullptr; }},
      {"key_name", [](ravn_backend &b) { b.key_name = nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    // A fresh copy of the working table each time, so exactly one slot is missing and the message
    // must name that one.
    ravn_backend broken = *fake;
    broken.name = "broken";
    c.clear(broken);
    EXPECT_EQ(ravn_set_backend(&broken), 0);
    EXPECT_EQ(ravn_backend_current(), fake);
    EXPECT_TRUE(logged(std::string("Back end broken has no ") + c.slot + " operation, not used\n"));
  }
  ravn_backend whole = *fake;
  EXPECT_EQ(ravn_set_backend(&whole), 1);
  // The current back end is the very pointer that was passed in, not a copy. That is why the fake
  // is put back below, before the local table goes out of scope and the fixture tears the window
  // down.
  EXPECT_EQ(ravn_backend_current(), &whole);
  EXPECT_EQ(ravn_set_backend(fake), 1);
}

TEST_F(PlatformTables, InputDeviceMissingAnOperationIsNotAdded) {
  ravn_input_device *model = ravn_test_add_device(window, "pad", 2, 1);
  ASSERT_NE(model, nullptr);
  // Borrowing a working device's operations makes read_axis the only possible reason for refusal.
  ravn_device_ops ops = *model->ops;
  ops.read_axis = nullptr;
  ravn_input_device *broken = (ravn_input_device *)calloc(1, sizeof *broken);
  broken->name = "broken";
  broken->ops = &ops;
  EXPECT_EQ(ravn_add_device(window, broken), 0);
  EXPECT_TRUE(logged("Input device broken has no read_axis operation, not used\n"));
  EXPECT_EQ(ravn_find_device(window, "broken"), nullptr);
  // A refused device stays with the caller, who has to free it. The window holds no pointer to it
  // or to the local ops table.
  free(broken);
}
