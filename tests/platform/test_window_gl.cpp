// The SDL window on a real display (Xvfb in the test command).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/display_modes.h"
#include "platform/events.h"
#include "platform/window.h"

// Each test gets its own 320x240 window. Google Test still calls TearDown after a fatal failure in
// SetUp, so ravn_close_gl_window then receives a null window.
struct GlWindow : ::testing::Test {
  ravn_window *window = nullptr;
  void SetUp() override {
    window = ravn_open_gl_window("Quorvel test", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    ravn_close_gl_window(window);
  }

  // Dispatches until the test holds or about two seconds have passed.
  template <class Done> bool pump_until(Done done) {
    // Messages are dispatched before each check because the state tested changes only as they are
    // handled; 200 rounds of 10 ms make the limit.
    for (int i = 0; i < 200; i++) {
      ravn_dispatch_messages(window);
      if (done())
        return true;
      SDL_Delay(10);
    }
    return false;
  }
};

TEST_F(GlWindow, CompatibilityContextDrawsFixedFunctionAndDisplayLists) {
  ravn_frame *frame = ravn_begin_frame(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  const char *version = (const char *)glGetString(GL_VERSION);
  ASSERT_NE(version, nullptr);
  // The profile mask exists from OpenGL 3.2 on. Asking an older context for it would raise
  // GL_INVALID_ENUM, which the glGetError check below would then report. "3.1" skips the query,
  // "4.6" makes it.
  if (version[0] > '3' || (version[0] == '3' && version[2] >= '2')) {
    GLint mask = 0;
    glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &mask);
    EXPECT_EQ(mask & 1, 0) << "core profile";
  }

  // GL_COMPILE records the quad without drawing it, so red can reach the screen only through
  // glCallList. With both matrices at identity, corners at -1 and 1 fill the viewport.
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_QUADS);
  glColor3f(1, 0, 0);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glEndList();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The blue clear makes the centre pixel tell the two apart: blue 255 means only the clear
  // worked, red 255 with blue 0 means the list drew over it.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(list);
  unsigned char pixel[4] = {};
  glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[2], 0);
  glDeleteLists(list, 1);
  EXPECT_EQ(ravn_end_frame(window), 1);

  // Frames follow one another.
  ASSERT_NE(ravn_begin_frame(window), nullptr);
  EXPECT_EQ(ravn_end_frame(window), 1);
}

TEST_F(GlWindow, AResizeReachesTheFrameSize) {
  ravn_request_display_mode(window, 400, 300, 0);
  // The new size has to arrive through the message loop first; only then is the frame asked for
  // it.
  EXPECT_TRUE(pump_until([&] { return window->client_width == 400 && window->client_height == 300; }));
  ravn_frame *frame = ravn_begin_frame(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 400);
  EXPECT_EQ(frame->height, 300);
  EXPECT_EQ(ravn_end_frame(window), 1);
}

TEST_F(GlWindow, TheCloseRequestArrivesAsAnEventAndTheWindowStays) {
  SDL_Window *sdl = SDL_GL_GetCurrentWindow();
  ASSERT_NE(sdl, nullptr);
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the version filled in beforehand, as it tells SDL which layout of
  // the struct the caller was built with.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  // What a window manager sends for the title bar's close button.
  Display *display = info.info.x11.display;
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = info.info.x11.window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  close.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window. XSendEvent only queues the request, so XFlush is needed to send it.
  XSendEvent(display, info.info.x11.window, False, NoEventMask, &close);
  XFlush(display);

  int code = 0, pressed = 0;
  bool closed = false;
  for (int i = 0; i < 200 && !closed; i++) {
    // The inner loop empties the queue but stops at the close request, so a later event can't
    // overwrite the result.
    while (!closed && ravn_next_event(window, &code, &pressed))
      closed = code == RAVN_CLOSE_REQUEST && pressed;
    if (!closed)
      SDL_Delay(10);
  }
  EXPECT_TRUE(closed);
  ASSERT_NE(ravn_begin_frame(window), nullptr);
  EXPECT_EQ(ravn_end_frame(window), 1);
}

TEST(GlDisplayModes, TheDesktopModeComesFirstAndEachSizeOnce) {
  const ravn_display_mode *modes = ravn_display_modes();
  ASSERT_NE(modes, nullptr);
  int w, h;
  ravn_desktop_size(&w, &h);
  EXPECT_EQ(modes[0].width, w);
  EXPECT_EQ(modes[0].height, h);
  // A width of 0 ends the list. The same size may appear again with other bits; only a full match
  // of all three fields fails.
  for (int i = 0; modes[i].width; i++)
    for (int j = 0; j < i; j++)
      EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height &&
                   modes[i].bits == modes[j].bits);
}
