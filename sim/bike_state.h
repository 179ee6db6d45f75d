// Bike states: the packed, quantised pose of one bike and its rider in one
// tick, the frame of demo files and the payload of network bike states.
// Records are byte arrays, little-endian, written and read byte by byte.
//
// Version 5 (39 bytes, the one written):
//   0-8   frame position x, y, z, 24 bits each over [0, S], [Hmin, Hmin + S], [0, S]
//   9-16  frame quaternion w, x, y, z, 16 bits each over [-1, 1]
//   17    steering angle over [-pi/4, pi/4]
//   18    swing-arm angle over [-travel, 0], bit 0 reserved (0)
//   19    fork slider position over [-travel, 0], bit 0 reserved (0)
//   20-25 rider minus frame position in world axes, 16 bits each over [-16, 16]
//   26-33 rider quaternion w, x, y, z
//   34-35 front and rear wheel spin over [-pi, pi]
//   36    control byte: gear, dab and throttle, or 7 and the crash countdown
//   37-38 engine rpm over [0, 32768]
// Version 4 (26 bytes, read only): bytes 0-19 as above, then the rider's
// place on the model's rider line, the two wheel spins, the control byte and
// the rpm; the rider takes the frame's rotation.
// S is the loaded terrain's side length and Hmin its lowest height.
#pragma once
#include <cstdint>

struct bike_record;

enum {
  BIKE_STATE_VERSION = 5,
  BIKE_STATE_BYTES = 39,
  BIKE_STATE_V4_BYTES = 26,
};

// Bytes of a record of that version; 0 for a version that is not read.
int bike_state_size(int version);

void bike_state_pack(const bike_record *bike, uint8_t out[BIKE_STATE_BYTES]);

// Poses all seven bodies from a record (any version but 4 is read as 5) and
// sets the controls, crash state and engine speed. With ticks > 0 and the race
// clock past tick 0 the bodies get the velocities of moving from their last
// applied pose over that many ticks.
void bike_state_unpack(bike_record *bike, const uint8_t *record, int version, int ticks);

// The record at fraction t between a and b (0 gives a).
void bike_state_interpolate(uint8_t out[BIKE_STATE_BYTES], const uint8_t a[BIKE_STATE_BYTES],
                            const uint8_t b[BIKE_STATE_BYTES], float t);

// Row-major rotation of a quaternion (w, x, y, z).
void bike_quaternion_to_matrix(const float q[4], float m[9]);
// The rotation vector about `axis` that turns column c into c + d (d at right
// angles to the axis); 0 when either end is too short to have a direction.
void rotation_angle_about_axis(const float axis[3], const float c[3], const float d[3],
                               float out[3]);
// The angular velocity (rad/s) that turns the old orientation into the new
// one in one tick; always finite, 0 when the turn has no axis.
void angular_velocity_from_quaternions(const float old_q[4], const float new_q[4],
                                       float out[3]);

// Moves a state-driven bike from its last applied record along its frame
// velocity by that many ticks, never taking the rear wheel into the ground.
// Repeated calls start from the same record, so they do not add up.
void bike_extrapolate(bike_record *bike, int ticks);

// Keep the seven bodies' velocities across a world step.
void bike_save_velocities(bike_record *bike);
void bike_restore_velocities(bike_record *bike);
