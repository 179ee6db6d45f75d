/*
 * Connects the platform layer to SDL: video start-up, display modes, an OpenGL window, events and
 * key names. The functions are reached through the table ravn_sdl_backend, which is current until
 * ravn_set_backend installs another. Functions that may run before a window exists go through
 * start_video, which tries once and remembers the outcome; the others expect a handle from
 * sdl_create_window. sdl_pump drains SDL's queue and passes each event to
 * ravn_sdl_translate_event, which turns it into the window's own event codes and times.
 */
#include "platform/sdl_backend.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/function_table.h"
#include "platform/log.h"
#include "platform/scan_codes.h"
#include "platform/window.h"

// Decodes one UTF-8 character; -1 when malformed.
static int next_code_point(const unsigned char **p) {
  const unsigned char *s = *p;
  int c = s[0], extra, cp;
  if (c < 0x80) {
    *p = s + 1;
    return c;
  }
  // The lead byte gives the number of following bytes and the top bits of the character. For 0xc3
  // 0xa9, cp starts as 3 and becomes 3 << 6 | 0x29 = 0xe9. On failure *p is not moved, so a caller
  // must stop rather than try again.
  if ((c & 0xe0) == 0xc0)
    extra = 1, cp = c & 0x1f;
  else if ((c & 0xf0) == 0xe0)
    extra = 2, cp = c & 0x0f;
  else if ((c & 0xf8) == 0xf0)
    extra = 3, cp = c & 0x07;
  else
    return -1;
  for (int i = 1; i <= extra; i++) {
    // A text cut short fails here at its terminator, so nothing beyond that is read.
    if ((s[i] & 0xc0) != 0x80)
      return -1;
    cp = cp << 6 | (s[i] & 0x3f);
  }
  *p = s + 1 + extra;
  return cp;
}

// All or nothing: one malformed character, one above 255 or one too many gives 0, and out may then
// hold an unterminated part. size counts the terminator and must be at least 1.
int ravn_utf8_to_latin1(const char *utf8, char *out, int size) {
  const unsigned char *p = (const unsigned char *)utf8;
  int n = 0;
  while (*p) {
    int cp = next_code_point(&p);
    if (cp < 0 || cp > 255 || n >= size - 1)
      return 0;
    out[n++] = (char)cp;
  }
  out[n] = 0;
  return 1;
}

// The control characters SDL does not type.
static int control_character(SDL_Keycode key) {
  switch (key) {
  case SDLK_BACKSPACE:
    return 8;
  case SDLK_TAB:
    return 9;
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    return 13;
  case SDLK_ESCAPE:
    return 27;
  case SDLK_DELETE:
    return 127;
  default:
    return 0;
  }
}

void ravn_sdl_translate_event(ravn_window *window, const SDL_Event *event, uint64_t now_ms,
                              uint32_t sdl_ticks_now) {
  // Unsigned subtraction survives the wrap of the 32-bit tick counter: a stamp of 0xfffffffb read
  // at tick 5 gives an age of 10. A stamp 3 ms ahead gives 0xfffffffd, which the next test turns
  // into 0.
  uint32_t age = sdl_ticks_now - event->common.timestamp;
  if (age > 0x7fffffffu || age > now_ms) // stamped in the future, or before the clock began
    age = 0;
  uint64_t at = now_ms - age;
  // 12345 ms becomes s = 12 and u = 345000.
  int s = (int)(at / 1000), u = (int)(at % 1000) * 1000;

  switch (event->type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    bool down = event->type == SDL_KEYDOWN;
    int scan = ravn_scan_from_sdl(event->key.keysym.scancode);
    if (scan)
      ravn_window_push_event(window, RAVN_KEY_BASE + scan, down, s, u);
    // Such a key gives two events when pressed, its scan code and then its character, both with
    // the same time. The character gets no release event.
    int c = down ? control_character(event->key.keysym.sym) : 0;
    if (c)
      ravn_window_push_event(window, c, 1, s, u);
    break;
  }
  case SDL_TEXTINPUT: {
    const unsigned char *p = (const unsigned char *)event->text.text;
    while (*p) {
      int cp = next_code_point(&p);
      // The position has not moved, so the rest of the text is given up. A valid character above
      // 255 is merely skipped.
      if (cp < 0)
        break;
      if (cp <= 255)
        ravn_window_push_event(window, cp, 1, s, u);
    }
    break;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    // Other buttons, such as the side ones, give 0 and are dropped.
    int code = event->button.button == SDL_BUTTON_LEFT     ? RAVN_MOUSE_LEFT
               : event->button.button == SDL_BUTTON_MIDDLE ? RAVN_MOUSE_MIDDLE
               : event->button.button == SDL_BUTTON_RIGHT  ? RAVN_MOUSE_RIGHT
                                                           : 0;
    if (code)
      ravn_window_push_event(window, code, event->type == SDL_MOUSEBUTTONDOWN, s, u);
    break;
  }
  case SDL_WINDOWEVENT:
    if (event->window.event == SDL_WINDOWEVENT_CLOSE)
      ravn_window_push_event_now(window, RAVN_CLOSE_REQUEST, 1);
    else if (event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      ravn_window_set_client_size(window, event->window.data1, event->window.data2);
    break;
  default:
    // SDL_QUIT follows the close of the last window: the close event is
    // already queued.
    break;
  }
}

// The back end.

struct sdl_window {
  SDL_Window *window;
  SDL_GLContext context;
};

static int video_state; // 0 not tried, 1 running, -1 failed

// SDL falls back on these when no display can be reached; a game drawn there
// would run unseen. Named in SDL_VIDEODRIVER they are asked for and used.
static bool screenless_fallback(const char *driver) {
  const char *asked = getenv("SDL_VIDEODRIVER");
  bool screenless = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
  // With SDL_VIDEODRIVER set to "dummy" and that driver running, the result is false and video may
  // start.
  return screenless && !(asked && strcmp(asked, driver) == 0);
}

// Later calls return the first outcome without trying again, so a failure lasts for the run and is
// logged once.
static bool start_video() {
  if (video_state == 0) {
    // The game handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      ravn_log("Can't start video: %s\n", SDL_GetError());
      video_state = -1;
    } else if (screenless_fallback(SDL_GetCurrentVideoDriver())) {
      // The driver's name must be read before the subsystem is shut down, as SDL has no current
      // driver afterwards.
      ravn_log("Can't start video: no display (SDL chose its '%s' driver)\n", SDL_GetCurrentVideoDriver());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      video_state = -1;
    } else {
      video_state = 1;
    }
  }
  return video_state == 1;
}

static void fill_mode(const SDL_DisplayMode &m, ravn_mode_info *mode) {
  *mode = {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
}

static int sdl_desktop_mode(ravn_mode_info *mode) {
  SDL_DisplayMode m;
  if (!start_video() || SDL_GetDesktopDisplayMode(0, &m) != 0)
    return 0;
  fill_mode(m, mode);
  return 1;
}

static int sdl_mode_count() { return start_video() ? SDL_GetNumDisplayModes(0) : 0; }

static int sdl_mode_at(int index, ravn_mode_info *mode) {
  SDL_DisplayMode m;
  if (!start_video() || SDL_GetDisplayMode(0, index, &m) != 0)
    return 0;
  fill_mode(m, mode);
  return 1;
}

static int sdl_enter_fullscreen(void *handle, int width, int height) {
  sdl_window *w = (sdl_window *)handle;
  SDL_DisplayMode mode, desktop;
  // At the desktop's own size its complete mode is used, so the refresh rate and pixel format stay
  // as they are.
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w == width && desktop.h == height)
    mode = desktop;
  else
    mode = {0, width, height, 0, nullptr}; // size only: depth and rate stay
  // The mode is set first because SDL applies the window's stored mode when it goes full screen.
  if (SDL_SetWindowDisplayMode(w->window, &mode) != 0 ||
      SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN) != 0) {
    ravn_log("Can't set display mode %dx%d: %s\n", width, height, SDL_GetError());
    return 0;
  }
  return 1;
}

static int sdl_leave_fullscreen(void *handle, int width, int height) {
  sdl_window *w = (sdl_window *)handle;
  // Full screen is left first, so that the size and position below apply to an ordinary window.
  if (SDL_SetWindowFullscreen(w->window, 0) != 0)
    return 0;
  SDL_SetWindowSize(w->window, width, height);
  SDL_SetWindowPosition(w->window, 0, 0);
  return 1;
}

static void *sdl_create_window(ravn_window *, const char *title, int width, int height,
                               int fullscreen, const ravn_gl_request *gl) {
  if (!start_video())
    return nullptr;
  sdl_window *w = new (std::nothrow) sdl_window{};
  if (!w)
    return nullptr;
  // Attributes are global to SDL and persist between windows, so old ones are cleared. The new
  // ones must be set before SDL_CreateWindow, which may already choose the pixel format from them.
  SDL_GL_ResetAttributes();
  // Fixed function and display lists: never a core profile.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Of 32 bits, 24 are colour; alpha is requested separately below. Depths under 15 leave SDL's
  // default channel sizes.
  int colour = gl->colour_bits == 32 ? 24 : gl->colour_bits;
  if (colour >= 24) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  } else if (colour >= 15) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour == 16 ? 6 : 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  }
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, gl->alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, gl->depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, gl->stencil_bits);
  int accum = gl->accum_bits / 4;
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
  // Alpha takes what the division leaves over: 32 bits split into 8, 8, 8 and 8, but 30 into 7, 7,
  // 7 and 9.
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, gl->accum_bits > 0 ? gl->accum_bits - 3 * accum : 0);

  w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!w->window) {
    ravn_log("%s\n", SDL_GetError());
    delete w;
    return nullptr;
  }
  ravn_log("Creating OpenGL context\n");
  w->context = SDL_GL_CreateContext(w->window);
  if (!w->context) {
    ravn_log("Couldn't create OpenGL context\n");
    ravn_log("%s\n", SDL_GetError());
    SDL_DestroyWindow(w->window);
    delete w;
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->window, w->context);
  // The result is ignored: if the switch fails, it has been logged and the game goes on in a
  // window.
  if (fullscreen)
    sdl_enter_fullscreen(w, width, height);
  SDL_RaiseWindow(w->window);
  // SDL sends SDL_TEXTINPUT only while text input is on, and typed characters reach the game
  // through those events.
  SDL_StartTextInput();
  return w;
}

static void sdl_destroy_window(void *handle) {
  sdl_window *w = (sdl_window *)handle;
  if (!w)
    return;
  SDL_StopTextInput();
  // The context is released from this thread before it is deleted, and the window goes last
  // because both steps before it still need it.
  SDL_GL_MakeCurrent(w->window, nullptr);
  SDL_GL_DeleteContext(w->context);
  if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN)
    SDL_SetWindowFullscreen(w->window, 0);
  SDL_DestroyWindow(w->window);
  delete w;
}

static int sdl_visible(void *handle) {
  sdl_window *w = (sdl_window *)handle;
  return (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

static int sdl_drawable_size(void *handle, int *width, int *height) {
  sdl_window *w = (sdl_window *)handle;
  SDL_GL_GetDrawableSize(w->window, width, height);
  // A zero in either direction means there is nothing to draw on; both sizes are written even
  // then.
  return *width > 0 && *height > 0;
}

// SDL cannot tell whether the swap worked; a frame counts as shown while the
// window's context is still the current one.
static int sdl_swap(void *handle) {
  sdl_window *w = (sdl_window *)handle;
  SDL_GL_SwapWindow(w->window);
  if (SDL_GL_GetCurrentContext() != w->context) {
    ravn_log("OpenGL context lost\n");
    return 0;
  }
  return 1;
}

static void sdl_pump(ravn_window *window) {
  // SDL_PeepEvents does not gather input itself, so this call must come first. Both clocks are
  // then read afresh for each event, which keeps its computed age right.
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    ravn_sdl_translate_event(window, &event, ravn_clock_ms(), SDL_GetTicks());
}

static int sdl_cursor_position(ravn_window *window, int *x, int *y) {
  sdl_window *w = (sdl_window *)window->handle;
  int gx, gy, wx, wy;
  // Both positions are in desktop coordinates: a pointer at 500 over a window at 460 gives 40.
  // Outside the window the result can be negative or exceed its size.
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(w->window, &wx, &wy);
  *x = gx - wx;
  *y = gy - wy;
  return 1;
}

static int sdl_key_name(int scan, char *buffer, int size) {
  int sdl = ravn_sdl_from_scan(scan);
  // The current layout names the key, and SDL knows that layout once video is running. A name that
  // does not fit the buffer or Latin-1 also gives 0.
  if (sdl == SDL_SCANCODE_UNKNOWN || !start_video())
    return 0;
  const char *name = SDL_GetKeyName(SDL_GetKeyFromScancode((SDL_Scancode)sdl));
  return name && name[0] && ravn_utf8_to_latin1(name, buffer, size);
}

const ravn_backend ravn_sdl_backend = {
    .name = "sdl",
    .desktop_mode = sdl_desktop_mode,
    .mode_count = sdl_mode_count,
    .mode_at = sdl_mode_at,
    .create_window = sdl_create_window,
    .destroy_window = sdl_destroy_window,
    .enter_fullscreen = sdl_enter_fullscreen,
    .leave_fullscreen = sdl_leave_fullscreen,
    .visible = sdl_visible,
    .drawable_size = sdl_drawable_size,
    .swap = sdl_swap,
    .pump = sdl_pump,
    .cursor_position = sdl_cursor_position,
    .key_name = sdl_key_name,
};

void *ravn_gl_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

static const ravn_backend *current_backend = &ravn_sdl_backend;

const ravn_backend *ravn_backend_current() { return current_backend; }

int ravn_set_backend(const ravn_backend *backend) {
  // Null brings back the SDL back end. The pointer is kept, so a caller's table must stay alive
  // while it is current.
  const ravn_backend *b = backend ? backend : &ravn_sdl_backend;
  // A function added to ravn_backend needs a row here too, or its absence goes unnoticed until it
  // is called.
  const ravn_slot slots[] = {
      {"desktop_mode", b->desktop_mode != nullptr},
      {"mode_count", b->mode_count != nullptr},
      {"mode_at", b->mode_at != nullptr},
      {"create_window", b->create_window != nullptr},
      {"destroy_window", b->destroy_window != nullptr},
      {"enter_fullscreen", b->enter_fullscreen != nullptr},
      {"leave_fullscreen", b->leave_fullscreen != nullptr},
      {"visible", b->visible != nullptr},
      {"drawable_size", b->drawable_size != nullptr},
      {"swap", b->swap != nullptr},
      {"pump", b->pump != nullptr},
      {"cursor_position", b->cursor_position != nullptr},
      {"key_name", b->key_name != nullptr},
  };
  // A refused table leaves the current back end in place.
  if (!ravn_table_complete("Back end", b->name, slots, (int)(sizeof slots / sizeof slots[0])))
    return 0;
  current_backend = b;
  return 1;
}
