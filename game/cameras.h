// The camera modes: first person, the editor's view, chase and orbit, the
// free and keyframe camera and the title picture; which one a frame draws,
// Tab between them, and their steering each tick.
#pragma once

struct bike_record;
struct terrain;

enum camera_mode {
  CAMERA_FIRST_PERSON = 0,
  CAMERA_EDITOR = 2,
  CAMERA_CHASE = 3, // orbit when another rider is watched
  CAMERA_FREE = 4,  // or the keyframes
  CAMERA_TITLE = 5,
};

struct camera_keyframe {
  float position[3];
  float orientation[4]; // quaternion x, y, z, w
  float fov;
  int tick;
};

constexpr int CAMERA_KEYFRAMES_MAX = 256;

struct camera_state_record {
  int mode;
  float orbit_yaw;      // rad in [-pi, pi]
  float orbit_distance; // ft, at least CAMERA_ORBIT_MIN_DISTANCE
  float orbit_height;   // ft
  float chase_point[3]; // in the frame body, what the chase camera follows
  float chase_direction[3]; // the last usable direction of a chase
  float free_eye[3];
  float free_yaw, free_pitch;          // rad
  float free_yaw_rate, free_pitch_rate; // rad/s
  float free_speed;                    // ft/s, -100..100
  camera_keyframe keyframes[CAMERA_KEYFRAMES_MAX]; // sorted by tick
  int keyframe_count;
  int keyframes_on;
};
extern camera_state_record camera_state;

constexpr float CAMERA_ORBIT_MIN_DISTANCE = 0.25f; // ft
constexpr float CAMERA_CHASE_CLEARANCE = 5;        // ft over the mean ground
constexpr float CAMERA_FREE_CLEARANCE = 2;         // ft

// Back to the state of a new run (mode first person, orbit 10 ft back, 5 up).
void camera_state_reset();

// Options fixed at start-up.
struct camera_options_record {
  int editor; // --editor: Tab from first person opens the editor view
};
extern camera_options_record camera_options;

// The mode rules at the start of every frame.
void camera_choose_mode();
// Tab; leaving the editor view settles the bikes first.
void camera_tab();
// The frame's view in the current mode, after the projection is set.
void camera_draw();
// The frame loop's view: cleared, then camera_draw in that mode.
void camera_draw_view(int mode);
// The first-person and chase views carry the race status over them.
int camera_shows_race_status(int mode);

// What steers the orbit and free cameras in one tick.
struct camera_steering {
  float steer, throttle, front_brake, shift, dab; // shift -1..1 as a rate
};
void camera_steer(const camera_steering *c, int paused);

// The chase camera's eye and rotation for the viewed bike (the chase point,
// the direction rules and the ground floor).
void chase_camera_view(const bike_record *bike, int own, float eye[3], float rotation[9]);
// Puts a keyframe after those of its tick and earlier ones; 0, with a line,
// when the list is full.
int camera_keyframe_insert(const camera_keyframe *k);
// A keyframe of the free camera's eye, yaw and pitch and the field of view at a tick.
int camera_keyframe_add(int tick);
// Removes the keyframe nearest the tick on either side of it (all when fewer than two).
void camera_keyframe_delete(int tick);
// The keyframe camera at a tick (there must be a keyframe).
void keyframe_camera_view(int tick, float eye[3], float rotation[9], float *fov);

// Weighted mean of the terrain heights within about r of (x, z).
float average_ground_height(const terrain *t, float x, float z, float r);
