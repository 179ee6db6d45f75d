/*
 * Checks that text such as "Joystick1.key[3]" turns into a binding code and back into a name, on a
 * window with the test back end. A device is added first, because its cleaned name is what the
 * parser looks up and its id becomes the upper part of the code. Parsing a button binding also
 * starts the polling that feeds the event queue, and axes are opened by the same kinds of name.
 */
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "platform/bindings.h"
#include "platform/input_devices.h"
#include "platform/key_names.h"

using Bindings = test_window;

TEST_F(Bindings, DeviceButtonsBothFormsAndTheirLimits) {
  ravn_input_device *stick = ravn_test_add_device(window, "Joystick 1", 4, 2);
  // The blank in "Joystick 1" is dropped, so bindings must use the shortened name.
  ASSERT_STREQ(stick->name, "Joystick1");
  int dotted = 0, spaced = 0, code = 0;
  ASSERT_EQ(ravn_parse_binding(window, &dotted, "Joystick1.key[3]"), 1);
  ASSERT_EQ(ravn_parse_binding(window, &spaced, "Joystick1 button 3"), 1);
  EXPECT_EQ(dotted, spaced);
  // A button's code is the device id with the button number in the low bits, and both spellings
  // must give it.
  EXPECT_EQ(dotted, stick->id | 3);
  EXPECT_STREQ(ravn_binding_name(window, dotted), "Joystick1 button 3");
  // With four buttons the valid numbers are 0 to 3, so 4 is the first one refused.
  for (const char *bad : {"Joystick1.key[4]", "Joystick1.key[300]", "Joystick1.key[-1]",
                          "Joystick1 button 256", "Joystick2.key[0]", "Joystick1.key[]"})
    EXPECT_EQ(ravn_parse_binding(window, &code, bad), 0) << bad;
}

TEST_F(Bindings, ButtonsBeyond256AreCappedSoCodesKeepTheirDevice) {
  ravn_input_device *pad = ravn_test_add_device(window, "Big Pad", 500, 0);
  EXPECT_EQ(pad->button_count, 256);
  int code = 0;
  ASSERT_EQ(ravn_parse_binding(window, &code, "BigPad.key[255]"), 1);
  // The mask strips the button number 255 and must leave exactly the device's id.
  EXPECT_EQ(code & 0x7fff0000, pad->id);
  EXPECT_EQ(ravn_parse_binding(window, &code, "BigPad.key[256]"), 0);
  EXPECT_EQ(ravn_parse_binding(window, &code, "BigPad.key[300]"), 0);
}

TEST_F(Bindings, BindingAButtonStartsPollingItsDevice) {
  ravn_input_device *stick = ravn_test_add_device(window, "Pad", 2, 0);
  // The button is already down before it is bound, so the press must be reported once polling
  // starts.
  ravn_test_set_button(stick, 1, 1);
  int code, pressed;
  EXPECT_EQ(ravn_next_event(window, &code, &pressed), 0); // not bound: not polled
  int bound = 0;
  ASSERT_EQ(ravn_parse_binding(window, &bound, "Pad button 1"), 1);
  ASSERT_EQ(ravn_next_event(window, &code, &pressed), 1);
  EXPECT_EQ(code, bound);
  EXPECT_EQ(pressed, 1);
  ravn_test_set_button(stick, 1, 0);
  ASSERT_EQ(ravn_next_event(window, &code, &pressed), 1);
  EXPECT_EQ(pressed, 0);
}

TEST_F(Bindings, SameNamesGetSuffixesAndDistinctIds) {
  ravn_input_device *a = ravn_test_add_device(window, "Joystick 1", 2, 2);
  // Dots are dropped as well as blanks, so this name also shortens to "Joystick1" and needs a
  // suffix.
  ravn_input_device *b = ravn_test_add_device(window, "Joy.stick 1", 2, 2);
  ravn_input_device *c = ravn_test_add_device(window, "Joystick 1", 2, 2);
  EXPECT_STREQ(a->name, "Joystick1");
  EXPECT_STREQ(b->name, "Joystick1#2");
  EXPECT_STREQ(c->name, "Joystick1#3");
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(b->id, c->id);
  EXPECT_NE(a->id, c->id);
  for (auto *d : {a, b, c}) {
    EXPECT_NE(d->id, 0);
    // Ids stay within bits 16 to 30, which leaves the low 16 bits free for the button number.
    EXPECT_EQ(d->id & ~0x7fff0000, 0);
  }
  int code = 0;
  ASSERT_EQ(ravn_parse_binding(window, &code, "Joystick1#2.key[1]"), 1);
  EXPECT_EQ(code, b->id | 1);
}

TEST_F(Bindings, AliasesKeepTheirFirstTarget) {
  // The window defined "cursor-x" when it opened.
  EXPECT_EQ(ravn_alias_add("cursor-x", "cursor.axis[1]"), 0);
  EXPECT_STREQ(ravn_alias_lookup("cursor-x"), "cursor.axis[0]");
  // A name that is no alias comes back unchanged.
  EXPECT_STREQ(ravn_alias_lookup("no-alias"), "no-alias");
  int code = 0;
  ASSERT_EQ(ravn_parse_binding(window, &code, "cursor-left"), 1);
  EXPECT_EQ(code, 0x2000);
}

TEST_F(Bindings, AxesByNameAliasAndNumber) {
  ravn_test_set_cursor(12, 34);
  ravn_axis *x = ravn_open_axis(window, "cursor-x");
  ravn_axis *y = ravn_open_axis(window, "cursor axis 1");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(ravn_read_axis(x), 12);
  EXPECT_EQ(ravn_read_axis(y), 34);
  EXPECT_EQ(ravn_open_axis(window, "cursor.axis[2]"), nullptr);
  EXPECT_EQ(ravn_open_axis(window, "nothing.axis[0]"), nullptr);
  // The device is fetched while the axis is still open; the two refused opens must not have raised
  // its count.
  ravn_input_device *cursor = x->device;
  EXPECT_EQ(cursor->open_axes, 2);
  ravn_close_axis(x);
  ravn_close_axis(y);
  EXPECT_EQ(cursor->open_axes, 0);
  // The cursor's axes are not offered for binding capture.
  EXPECT_EQ(ravn_axis_names(window)[0], nullptr);
}
