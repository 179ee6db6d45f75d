// The game window with its OpenGL compatibility context. Frames are drawn
// between ravn_begin_frame and ravn_end_frame under the frame lock, which
// mode switches and size changes also take.
//
// Window messages are always handled on the main thread, inside
// ravn_dispatch_messages: SDL pumps its events there. The "threaded" option
// is read and logged but starts no thread.
#pragma once
#include <mutex>

#include "platform/events.h"

struct ravn_input_device;

struct ravn_frame {
  void *pixels; // always null for OpenGL
  int width, height, pitch;
};

enum {
  RAVN_WINDOW_OPENGL = 2,
  RAVN_WINDOW_THREAD = 4, // never set here
  RAVN_WINDOW_FULLSCREEN = 8,
};

enum { RAVN_OPEN_FULLSCREEN = 0x200 };

struct ravn_window {
  void *handle; // the back end's window
  ravn_frame frame;
  int client_width, client_height;
  int colour_bits;
  int fullscreen_width, fullscreen_height;
  char *title;
  std::recursive_mutex frame_lock;
  ravn_input_device *devices;
  const char **axis_names; // null-terminated
  int axis_name_count;
  std::mutex event_lock;
  ravn_event_ring events;
  int options;
  bool close_flag;
  bool busy;
  bool in_frame; // the frame lock is held by ravn_begin_frame
  int flags;
  // A display-mode request, carried out at the next message dispatch.
  bool mode_request;
  int request_width, request_height, request_flags;
  // Set when the system refused the last request; the game clears it.
  bool mode_switch_failed;
};

// Flags: low byte colour bits, RAVN_OPEN_FULLSCREEN. Null on failure (logged).
ravn_window *ravn_open_gl_window(const char *title, int width, int height, int flags,
                                 int alpha_bits, int depth_bits, int stencil_bits,
                                 int accum_bits);
void ravn_close_gl_window(ravn_window *window);

// Null while the window is hidden or minimised, or busy with a mode switch;
// otherwise the frame, with the frame lock held until ravn_end_frame.
ravn_frame *ravn_begin_frame(ravn_window *window);
// Shows the frame and releases the lock. 0 when the frame could not be
// shown (the OpenGL context is gone): the game's loop ends.
int ravn_end_frame(ravn_window *window);

// Full screen (flags has RAVN_OPEN_FULLSCREEN) in the nearest mode, or
// windowed at that client size (0 x 0: the desktop size). Carried out at the
// next message dispatch; a refused switch keeps the old mode, is logged and
// sets mode_switch_failed. Returns 1.
int ravn_request_display_mode(ravn_window *window, int width, int height, int flags);

// Handles pending window messages (and a requested mode switch).
void ravn_dispatch_messages(ravn_window *window);

// Names of the absolute device axes, null-terminated.
const char **ravn_axis_names(ravn_window *window);
void ravn_add_axis_name(ravn_window *window, const char *name);

// The window's side of the event ring (under the event lock).
void ravn_window_push_event(ravn_window *window, int code, int pressed, int seconds,
                            int microseconds);
void ravn_window_push_event_now(ravn_window *window, int code, int pressed);
// A size message from the system: the new client size, under the frame lock.
void ravn_window_set_client_size(ravn_window *window, int width, int height);

// An OpenGL entry point of the current context by name; null when unknown.
void *ravn_gl_proc_address(const char *name);

// Forgets that options were read (tests only).
void ravn_window_reset();
