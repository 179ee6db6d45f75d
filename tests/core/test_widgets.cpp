// The projection's extents and the widget kit's layout, hit tests, input and
// text setters, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/projection.h"
#include "core/widgets.h"

namespace {

TEST(Projection, ExtentsFollowTheWindowShape) {
  // The field of view is the full angle, so half of 110 degrees gives the extent: tan 55 is about
  // 1.428.
  const float t55 = tanf(55 * 3.14159265f / 180);
  struct Case {
    float w, h, fov, tan_x, tan_y;
  } cases[] = {
      {640, 480, 110, t55, 0.75f * t55},          // exactly 4:3: the angle stays horizontal
      {1280, 720, 110, 0.75f * t55 * 16 / 9, 0.75f * t55},
      {480, 640, 110, t55, t55 * 4 / 3},          // taller than wide
  };
  // A window wider than 4:3 keeps the vertical extent of 4:3 and widens: 0.75 * 1.428 = 1.071,
  // times 16/9 is 1.904. A narrower one keeps 1.428 across and grows in height.
  for (const Case &c : cases) {
    float x, y;
    projection_extents(c.w, c.h, c.fov, &x, &y);
    EXPECT_NEAR(x, c.tan_x, 1e-5) << c.w << "x" << c.h;
    EXPECT_NEAR(y, c.tan_y, 1e-5) << c.w << "x" << c.h;
  }
  float x, y;
  // Plain numbers, so that a mistake in the formulas of the table above cannot hide the same
  // mistake in the function.
  projection_extents(640, 480, 110, &x, &y);
  EXPECT_NEAR(x, 1.428f, 1e-3);
  EXPECT_NEAR(y, 1.071f, 1e-3);
  projection_extents(1280, 720, 110, &x, &y);
  EXPECT_NEAR(x, 1.904f, 1e-3);
  EXPECT_NEAR(y, 1.071f, 1e-3);
}

TEST(Projection, ExtentsStayFiniteForAnyWindowOrAngle) {
  struct Case {
    float w, h, fov;
  } cases[] = {
      {640, 0, 110},   {0, 480, 110},   {-5, -5, 110}, {0, 0, 110},  {640, 480, 0},
      {640, 480, 180}, {640, 480, -30}, {640, 480, 400}, {640, 480, NAN}, {NAN, 480, 110},
      {INFINITY, 480, 110},
  };
  for (const Case &c : cases) {
    // Starting from NAN makes the checks fail if the function returns without writing an output.
    float x = NAN, y = NAN;
    projection_extents(c.w, c.h, c.fov, &x, &y);
    EXPECT_TRUE(std::isfinite(x) && x > 0) << c.w << "x" << c.h << " at " << c.fov;
    EXPECT_TRUE(std::isfinite(y) && y > 0) << c.w << "x" << c.h << " at " << c.fov;
  }
}

// Sets up the key table and the mouse globals that the widget calls depend on, so that input can
// be simulated by passing a key code.
struct Kit : ::testing::Test {
  // These codes all lie above the byte range, so they cannot be confused with typed characters
  // such as ' ' or 0xe9.
  enum { LEFT = 0x1000 + 0x14b, RIGHT = 0x1000 + 0x14d, ENTER = 0x1000 + 0x1c, PAD_ENTER = 0x1000 + 0x11c,
         CLICK = 0x2000 };
  void SetUp() override {
    menu_keys[MENU_KEY_LEFT] = LEFT;
    menu_keys[MENU_KEY_RIGHT] = RIGHT;
    menu_keys[MENU_KEY_ENTER] = ENTER;
    menu_keys[MENU_KEY_KEYPAD_ENTER] = PAD_ENTER;
    menu_keys[MENU_KEY_CURSOR_LEFT] = CLICK;
  }
  // The position is global and stays until the next call, so several checks in a row can share it.
  void mouse(int x, int y) {
    widget_mouse_x = x;
    widget_mouse_y = y;
  }
};

TEST_F(Kit, MenuPlacementCentresAFourByThreeScreen) {
  float bx, by;
  widget_window_width = 1600;
  widget_window_height = 900;
  // A 4:3 area 900 pixels high is 1200 wide. The 400 pixels left over are split in two, and 200
  // pixels at 30 to the unit is 6.67 units.
  overlay_pen p = overlay_menu_layout(30, 0, 0, &bx, &by);
  EXPECT_FLOAT_EQ(p.sx, 30);
  EXPECT_FLOAT_EQ(p.sy, -30);
  EXPECT_NEAR(p.x, 400.0f / 2 / 30, 1e-5); // 6.67 units of bar on the left
  EXPECT_FLOAT_EQ(p.y, 0);
  widget_window_width = widget_window_height = 1024;
  // In a square window the width is the limit: 1024 x 768, so the scale is 768 / 30 = 25.6. Half
  // of the spare 256 pixels is 5 units, negative because the y scale is negative.
  p = overlay_menu_layout(30, 0, 0, &bx, &by);
  EXPECT_FLOAT_EQ(p.sx, 25.6f);
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_NEAR(p.y, -5, 1e-5);
  // The hit rectangle of a widget at the pen, in window pixels from the top.
  overlay_pen at = {2, -3, 20, -20};
  // The pen is at pixel (2 * 20, -3 * -20) = (40, 60). The rectangle runs 5 units right to 140 and
  // one unit up to 40, so the pen marks its bottom edge.
  widget_rect r = widget_hit_rect(&at, 5);
  EXPECT_EQ(r.x0, 40);
  EXPECT_EQ(r.y0, 40);
  EXPECT_EQ(r.x1, 140);
  EXPECT_EQ(r.y1, 60);
}

TEST_F(Kit, HitTestsAreStrictAndClearedRectanglesHoldNothing) {
  widget_rect a = {10, 10, 20, 20}, b = {15, 15, 40, 40}, cleared = a;
  widget_rect_clear(&cleared);
  // The list ends at the null pointer, and a hit is reported as an index in it. The cleared
  // rectangle takes index 0, so a and b are 1 and 2.
  const widget_rect *list[] = {&cleared, &a, &b, nullptr};
  mouse(16, 16);
  // Both a and b contain this point, and the earlier one in the list wins.
  EXPECT_EQ(widget_list_hit(list), 1);
  mouse(20, 16); // on a's edge: only b
  EXPECT_EQ(widget_list_hit(list), 2);
  mouse(5, 5);
  EXPECT_EQ(widget_list_hit(list), -1);
  const widget_rect *empty[] = {nullptr};
  EXPECT_EQ(widget_list_hit(empty), -1);
  // Points around the origin are tried because a rectangle cleared to small numbers could still
  // enclose one of them.
  for (int x : {-2, -1, 0})
    for (int y : {-2, -1, 0}) {
      mouse(x, y);
      EXPECT_FALSE(widget_mouse_inside(&cleared)) << x << "," << y;
    }

  menu_button button = {"Go", a};
  mouse(15, 15);
  for (int key : {(int)ENTER, (int)PAD_ENTER, (int)' ', (int)CLICK})
    EXPECT_TRUE(widget_is_activated(&button, key)) << key;
  EXPECT_FALSE(widget_is_activated(&button, LEFT));
  // With the mouse outside, a click no longer counts but Enter still does: only the click depends
  // on the position.
  mouse(30, 30);
  EXPECT_FALSE(widget_is_activated(&button, CLICK));
  EXPECT_TRUE(widget_is_activated(&button, ENTER));
}

TEST_F(Kit, ChoicesWrapAndAnEmptyChoiceStaysPut) {
  static const char *const three[] = {"a", "b", "c"};
  choice_option c = {"C", three, 3, 2, {0, 0, 100, 20}};
  // The index starts at the last of three names, so right wraps from 2 to 0 and left wraps back
  // from 0 to 2.
  widget_choice_handle_input(&c, RIGHT);
  EXPECT_EQ(c.current, 0);
  widget_choice_handle_input(&c, LEFT);
  EXPECT_EQ(c.current, 2);
  widget_choice_handle_input(&c, 'x');
  EXPECT_EQ(c.current, 2);
  mouse(50, 10);
  // A click inside the rectangle steps forward like the right key, again wrapping from 2 to 0.
  widget_choice_handle_input(&c, CLICK);
  EXPECT_EQ(c.current, 0);
  EXPECT_EQ(widget_choice_set_by_name(&c, "c"), 1);
  EXPECT_EQ(c.current, 2);
  // The comparison is case-sensitive. A name that is not found returns 0 and leaves the current
  // choice as it was.
  EXPECT_EQ(widget_choice_set_by_name(&c, "C"), 0);
  EXPECT_EQ(c.current, 2);

  // With a count of zero there is no index to wrap to, so every key must leave it at 0 and the
  // name is null.
  choice_option none = {"None", nullptr, 0, 0, {0, 0, 100, 20}};
  for (int key : {(int)RIGHT, (int)LEFT, (int)ENTER, (int)CLICK})
    widget_choice_handle_input(&none, key);
  EXPECT_EQ(none.current, 0);
  EXPECT_EQ(widget_choice_name(&none), nullptr);
  EXPECT_EQ(widget_choice_set_by_name(&none, "a"), 0);
}

TEST_F(Kit, SlidersTakeTheMouseKeysAndText) {
  // Returns a fresh slider each time, so no case inherits the value of the one before: value 5,
  // step 0.5, range 0 to 10, bar from x = 100 to 300.
  auto slider = [] { return slider_option{"S", 5, 0.5, 0, 10, {0, 0, 400, 20}, 100, 300}; };
  struct Case {
    int x, y, key;
    double expected;
  } cases[] = {
      {174, 10, CLICK, 3.5},           // 37 % of the bar
      {90, 10, CLICK, 0},              // 10 px left of it
      {85, 10, WIDGET_KEY_DRAG, 0},    // within the 15 px slack
      {84, 10, CLICK, 5},              // just beyond it
      {316, 10, CLICK, 5},             // beyond the slack: unchanged
      {174, 25, CLICK, 5},             // below the widget
      {174, 10, RIGHT, 5.5},
      {174, 10, LEFT, 4.5},
      {174, 10, 'x', 5},
  };
  // For the first case, (174 - 100) / 200 = 0.37 of the range is 3.7, which becomes the step 3.5.
  // Within the slack outside the bar the value is held at the end of the range.
  for (const Case &c : cases) {
    slider_option s = slider();
    mouse(c.x, c.y);
    widget_slider_handle_input(&s, c.key);
    EXPECT_DOUBLE_EQ(s.value, c.expected) << c.x << "," << c.y << " key " << c.key;
  }
  slider_option top = slider();
  top.value = 10;
  widget_slider_handle_input(&top, RIGHT);
  EXPECT_EQ(top.value, 10);

  // Numbers out of range are clamped and still succeed, and text after a number is ignored. A
  // typed 2.25 is kept although the step is 0.5. Non-finite or missing numbers return 0 and change
  // nothing.
  struct Text {
    const char *text;
    int result;
    double value;
  } texts[] = {{"12", 1, 10}, {"-3", 1, 0}, {" 2.25abc", 1, 2.25}, {"nan", 0, 5}, {"inf", 0, 5},
               {"-inf", 0, 5}, {"abc", 0, 5}, {"", 0, 5}};
  for (const Text &t : texts) {
    slider_option s = slider();
    EXPECT_EQ(widget_slider_set_from_text(&s, t.text), t.result) << t.text;
    EXPECT_EQ(s.value, t.value) << t.text;
  }
  EXPECT_FLOAT_EQ(widget_slider_fraction(&top), 1);
}

// A range of nothing, a bar of no length or no step has nothing to divide by.
TEST_F(Kit, DegenerateSlidersKeepTheirValue) {
  slider_option cases[] = {
      {"flat", 3, 1, 3, 3, {0, 0, 400, 20}, 100, 300},
      {"no bar", 5, 1, 0, 10, {0, 0, 400, 20}, 200, 200},
      {"no step", 5, 0, 0, 10, {0, 0, 400, 20}, 100, 300},
      {"backwards step", 5, -1, 0, 10, {0, 0, 400, 20}, 100, 300},
  };
  // This point lies inside the rectangle of every slider in the table, so the input is not turned
  // away merely for missing the widget.
  mouse(174, 10);
  for (slider_option &s : cases) {
    double before = s.value;
    widget_slider_handle_input(&s, CLICK);
    widget_slider_handle_input(&s, WIDGET_KEY_DRAG);
    EXPECT_EQ(s.value, before) << s.label;
    EXPECT_TRUE(std::isfinite(widget_slider_fraction(&s))) << s.label;
  }
  // The flat range would give 0 / 0, and the defined answer is 0.
  EXPECT_EQ(widget_slider_fraction(&cases[0]), 0);
}

// Owns the storage that its text option points to, so a copy would still edit the buffer of the
// first object. The capacity can be at most 7, as one of the 8 bytes is for the terminator.
struct field {
  char buffer[8];
  text_option t;
  field(const char *text, int capacity, int caret, int insert) {
    memset(buffer, 0, sizeof buffer);
    t = {"T", capacity, buffer, 0, insert, {}};
    widget_text_set(&t, text);
    // Set after the text, because widget_text_set may move the caret itself.
    t.caret = caret;
  }
};

TEST_F(Kit, TextFieldsEditAtTheCaret) {
  struct Case {
    const char *text;
    int capacity, caret, insert, key;
    const char *expected;
    int caret_after;
  } cases[] = {
      {"123", 3, 0, 1, '4', "412", 1},
      {"123", 3, 0, 0, '4', "423", 1},
      {"123", 3, 3, 1, '4', "123", 3},  // full at the end
      {"12", 3, 2, 1, '4', "124", 3},
      {"12", 3, 1, 1, '4', "142", 2},
      {"12", 3, 2, 0, '4', "124", 3},
      {"123", 3, 2, 1, WIDGET_KEY_BACKSPACE, "13", 1},
      {"123", 3, 0, 1, WIDGET_KEY_BACKSPACE, "123", 0},
      {"123", 3, 1, 1, WIDGET_KEY_DELETE, "13", 1},
      {"123", 3, 3, 1, WIDGET_KEY_DELETE, "123", 3},
      {"ab", 5, 1, 1, 0xe9, "a\xe9" "b", 2}, // Latin-1 letters are typed
      {"ab", 5, 1, 1, 0x85, "ab", 1},        // control characters are not
      {"ab", 5, 1, 1, 0x141, "ab", 1},       // nor codes beyond a byte
      {"ab", 5, 1, 1, LEFT, "ab", 0},
      {"ab", 5, 0, 1, LEFT, "ab", 0},
      {"ab", 5, 2, 1, RIGHT, "ab", 2},
  };
  // An insert into a full field pushes out the last character: "123" with '4' at the start gives
  // "412". Overwriting replaces the one under the caret and gives "423". At the end of a full
  // field neither the text nor the caret changes.
  for (const Case &c : cases) {
    field f(c.text, c.capacity, c.caret, c.insert);
    widget_text_handle_key(&f.t, c.key);
    EXPECT_STREQ(f.buffer, c.expected) << c.text << " key " << c.key;
    EXPECT_EQ(f.t.caret, c.caret_after) << c.text << " key " << c.key;
    // The bytes from the terminator up to the capacity must all be zero, so no deleted character
    // lingers behind the text.
    for (size_t i = strlen(f.buffer); i <= (size_t)c.capacity; i++)
      EXPECT_EQ(f.buffer[i], 0) << c.text << " key " << c.key << " byte " << i;
  }
}

TEST_F(Kit, SettingATextCutsItAndKeepsTheCaretInside) {
  field f("", 5, 0, 1);
  // Filling with 'x' makes it visible which bytes the setter writes: zeros up to index 5 for a
  // capacity of 5, and nothing at index 6.
  memset(f.buffer, 'x', sizeof f.buffer);
  // The caret starts beyond the new two-letter text, so the setter has to pull it back to 2.
  f.t.caret = 5;
  widget_text_set(&f.t, "ab");
  EXPECT_STREQ(f.buffer, "ab");
  EXPECT_EQ(f.t.caret, 2);
  for (int i = 2; i <= 5; i++)
    EXPECT_EQ(f.buffer[i], 0) << i;
  EXPECT_EQ(f.buffer[6], 'x'); // beyond the buffer's capacity + 1 bytes
  widget_text_set(&f.t, "abcdefgh");
  EXPECT_STREQ(f.buffer, "abcde");
  // A null text acts as an empty one, and the caret returns to 0.
  widget_text_set(&f.t, nullptr);
  EXPECT_STREQ(f.buffer, "");
  EXPECT_EQ(f.t.caret, 0);
}

} // namespace
