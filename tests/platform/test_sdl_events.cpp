// SDL events fed straight into the translation, no display needed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "input_fixture.h"
#include "platform/events.h"
#include "platform/scan_codes.h"
#include "platform/sdl_backend.h"

// One event from the window's ring with its time in whole milliseconds, comparable so that whole
// sequences can be checked at once.
struct taken {
  int code, pressed;
  uint64_t ms;
  bool operator==(const taken &o) const {
    return code == o.code && pressed == o.pressed && ms == o.ms;
  }
};

// Empties the ring in order, so each check also proves that no extra event was queued. The ring
// gives seconds and microseconds: 49 s and 900000 us become 49900.
static std::vector<taken> take_all(ravn_window *window) {
  std::vector<taken> all;
  int code, pressed, s, u;
  while (ravn_event_ring_pop_timed(&window->events, &code, &pressed, &s, &u))
    all.push_back({code, pressed, (uint64_t)s * 1000 + (uint64_t)u / 1000});
  return all;
}

// Clearing the whole union first leaves every field not set here at zero rather than at stack
// garbage.
static SDL_Event key(Uint32 type, SDL_Scancode scan, SDL_Keycode sym, Uint32 stamp) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.key.timestamp = stamp;
  e.key.keysym.scancode = scan;
  e.key.keysym.sym = sym;
  return e;
}

using SdlEvents = test_window;

// Event times are moved from SDL's tick count to the caller's clock: with now at 50000 and ticks
// at 1000, stamp 900 is 100 ms old and gives 49900. The character follows the key press and has no
// release of its own. Left and right Ctrl differ by 0x100, as do the two Enter keys, though both
// of those type 13.
TEST_F(SdlEvents, KeysWithTheControlCharactersSdlDoesNotType) {
  const uint64_t now = 50000;
  const Uint32 ticks = 1000;
  struct {
    SDL_Scancode scan;
    SDL_Keycode sym;
    int code, character;
  } cases[] = {
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x111D, 0},    {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0x101D, 0},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0x101C, 13}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x111C, 13},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0x100E, 8}, {SDL_SCANCODE_TAB, SDLK_TAB, 0x100F, 9},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x1001, 27}, {SDL_SCANCODE_DELETE, SDLK_DELETE, 0x1153, 127},
      {SDL_SCANCODE_A, SDLK_q, 0x101E, 0}, // the key's place, not its letter
  };
  for (auto &c : cases) {
    SDL_Event down = key(SDL_KEYDOWN, c.scan, c.sym, 900);
    SDL_Event up = key(SDL_KEYUP, c.scan, c.sym, 950);
    ravn_sdl_translate_event(window, &down, now, ticks);
    ravn_sdl_translate_event(window, &up, now, ticks);
    std::vector<taken> want = {{c.code, 1, 49900}};
    if (c.character)
      want.push_back({c.character, 1, 49900});
    want.push_back({c.code, 0, 49950});
    EXPECT_EQ(take_all(window), want) << c.code;
  }
}

TEST_F(SdlEvents, TypedTextInLatin1MouseAndClose) {
  SDL_Event text;
  memset(&text, 0, sizeof text);
  text.type = SDL_TEXTINPUT;
  text.text.timestamp = 10;
  // The literal is split before b because a hex escape takes every hex digit that follows, and b
  // is one. The euro sign has no place in Latin-1 and is left out, while the text after it still
  // arrives.
  strcpy(text.text.text, "a\xc3\xa9\xe2\x82\xac" "b"); // a, e-acute, euro sign, b
  ravn_sdl_translate_event(window, &text, 5000, 10);

  SDL_Event click;
  memset(&click, 0, sizeof click);
  click.type = SDL_MOUSEBUTTONUP;
  click.button.button = SDL_BUTTON_RIGHT;
  // Stamp 20 against ticks of 10 would make a negative age, which wraps round in unsigned
  // arithmetic.
  click.button.timestamp = 20; // after "now": stamped now
  ravn_sdl_translate_event(window, &click, 5000, 10);
  EXPECT_EQ(take_all(window),
            (std::vector<taken>{{'a', 1, 5000}, {0xE9, 1, 5000}, {'b', 1, 5000}, {0x2002, 0, 5000}}));

  SDL_Event close;
  memset(&close, 0, sizeof close);
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ravn_sdl_translate_event(window, &close, 5000, 10);
  std::vector<taken> all = take_all(window);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].code, 0xDEAD);
  EXPECT_EQ(all[0].pressed, 1);
}

// Unlike typed text, which loses only the odd character, a conversion here fails as a whole.
// "abcd" needs five bytes with its terminator, so a size of 4 is refused.
TEST(Latin1, ConvertsOnlyWhatFits) {
  char out[16];
  EXPECT_EQ(ravn_utf8_to_latin1("K\xc3\xb6ln", out, sizeof out), 1);
  EXPECT_STREQ(out, "K\xf6ln");
  EXPECT_EQ(ravn_utf8_to_latin1("\xe2\x82\xac", out, sizeof out), 0);
  EXPECT_EQ(ravn_utf8_to_latin1("\xc3", out, sizeof out), 0); // cut short
  EXPECT_EQ(ravn_utf8_to_latin1("abcd", out, 4), 0);           // no room
}

// Walks all SDL codes and demands that each set-1 code comes from one key only, since otherwise
// the way back could not be unique. Zero means that a key has no set-1 code.
TEST(ScanCodes, OneTableBothWays) {
  int seen[512] = {};
  for (int sdl = 1; sdl < SDL_NUM_SCANCODES; sdl++) {
    int scan = ravn_scan_from_sdl(sdl);
    if (!scan)
      continue;
    // Must stop the test, as scan is used as an index into seen right after.
    ASSERT_LT(scan, 512);
    EXPECT_EQ(seen[scan], 0) << "set-1 code " << scan << " given twice";
    seen[scan] = sdl;
    EXPECT_EQ(ravn_sdl_from_scan(scan), sdl);
  }
  EXPECT_EQ(ravn_scan_from_sdl(SDL_SCANCODE_UP), 0x148);
  EXPECT_EQ(ravn_scan_from_sdl(SDL_SCANCODE_KP_DIVIDE), 0x135);
}
