// One 3-D frame of the race from a given camera: sky, terrain, riders,
// statues, billboards and lens flares, with the flaggers showing the race
// situation and ghost or stale network riders faded; the on-bike camera and
// the two ways the cameras build a rotation.
#pragma once
#include "render/camera_matrix.h"
#include "sim/race_state.h"

struct rider_view;

// Switches the frame reads, set from the command line.
struct world_render_options_record {
  int fugly;             // plain clear colour for a sky
  int print_orientation; // the on-bike camera prints where it is each frame
  int debug_level;
  int video_on_stdout;   // video frames go to standard output: prints go to standard error
  // Tests and benchmarks: every rider drawn on its own and none left out
  // for being outside the view or too small, the frame to compare with.
  int each_rider_alone;
};
extern world_render_options_record world_render_options;

// rotation: row-major, columns the camera's right, up and back axes.
// viewed_slot -1: no rider is the viewer. The riders are drawn from
// rider_views, which must be filled for the frame.
void render_world(const float eye[3], const float rotation[9], float fov_degrees, int viewed_slot);
// From the rider body of the viewed rider's view.
void render_first_person_view(const rider_view *view, int viewed_slot);
// Light 0 from the track's lighting, with a local viewer.
void render_set_sun_light();

// The pieces of a frame that are plain arithmetic.

// The start flagger's picture (0..4) and walked fraction at race time t
// seconds, with the walk starting 1 s after the first five seconds.
int start_flagger_picture(float t, float five_seconds, float duration);
float start_flagger_walked(float t, float five_seconds, float duration);
// The finish flagger's picture (FINISH_NORMAL ..) for a leader with gates crossed.
int finish_flagger_picture(int gates, int first_lap_count, int normal_lap_count, int final_lap,
                           int halfway_lap);
// The checkpoint a rider stopped with gates crossed is waiting at, or -1
// when the lap sequence does not hold one there.
int rider_down_checkpoint(int gates, const int *lap_sequence, int first_lap_count,
                          int normal_lap_count, int checkpoint_count);
// A ghost's fade at distance d from the local rider: 0 within G/2, 1 from G.
float ghost_fade(float distance, float fade_distance);
// A remote rider's newest state is a second old or more.
int remote_state_stale(int current_tick, int newest_tick);
// Per slot fade of the frame (1 drawn, 0 invisible).
void rider_fades(float fades[]);
// The draw mode of slot s when viewed_slot looks.
int rider_draw_mode(int slot, int viewed_slot);
// One rider of a frame: its slot, draw mode and fade (1 opaque).
struct rider_draw {
  int slot, mode;
  float fade;
};
// The riders of a frame in drawing order: the opaque ones, then the faded
// (drawn after the billboards); riders faded out entirely are left out.
// Returns the count.
int rider_draw_order(int viewed_slot, rider_draw out[MAX_RIDER_SLOTS]);
// 0 when a rider's bounding sphere lies wholly outside the view of the eye
// and camera rotation (render_camera's tan_x and tan_y, the projection's
// near and far planes) or covers less than a pixel of a window `height`
// pixels high; its pose and drawing are then skipped.
int rider_seen(const rider_view *view, const float eye[3], const float rotation[9], int height);
// The on-bike eye in the rider body's frame (h: "1st Person Height").
void first_person_eye_offset(float h, float offset[3]);
// Tilts a row-major rotation down by angle radians about its right axis.
void first_person_tilt(float r[9], float angle);
// Copies the camera when it is finite, else the last finite one (logged once).
void finite_camera(const float eye[3], const float rotation[9], float eye_out[3],
                   float rotation_out[9]);
// Forgets the last camera and the log-once flag (tests).
void world_render_reset();
