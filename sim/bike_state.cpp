/*
 * Packs a bike's pose, controls and engine speed into a small byte record, rebuilds the bike from
 * such a record, and fills the time between records. Only the frame and the rider are stored with
 * poses of their own; the other bodies are stored as joint angles or slides, and unpacking places
 * them outward from the frame, each on a body already placed. Unpacking also derives velocities
 * from the change since the last record and leaves the new positions in previous_positions, from
 * which bike_extrapolate later moves the bike on. Interpolation works on the bytes alone and needs
 * neither a bike nor a terrain.
 */
#include "sim/bike_state.h"

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/crash.h"
#include "sim/bike_command.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "track/terrain.h"

static const float RPM_PER_RAD_S = 60 / (2 * PI);
static const float RAD_S_PER_RPM = 2 * PI / 60;
static const float RIDER_OFFSET_RANGE = 16; // ft either way of the frame: a thrown rider stays near
static const float MAX_RPM = 32768;          // rpm, above every engine's limit
static const int CRASHED_GEAR = 7;           // gear bits of a crashed bike
static const int MAX_CRASH_TICKS = 128;      // the crash countdown a record carries, ticks
// Per applied record with the dab bit: the foot goes down in 1/8 s.
static const float DAB_LEG_RAISE = 8 * BIKE_DT;

// ---- Fields -------------------------------------------------------------------

// Like clampf, but NaN gives the low end: a record never carries a NaN.
static float bounded(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// bits must stay below 32, as a shift by the full width is undefined; the fields here use 8, 16
// and 24.
static uint32_t field_max(int bits) { return (1u << bits) - 1; }

// u in [0, 1] to n bits, rounded down.
static uint32_t encode_unit(float u, int bits) {
  // Written as a negated comparison so that a NaN is caught too.
  if (!(u > 0))
    return 0;
  float max = (float)field_max(bits);
  // Rounding down means the middle of a symmetric range is not met exactly: a steering angle of 0
  // becomes 127 of 255 and decodes to about -0.003 rad.
  float q = floorf(u * max);
  return q >= max ? field_max(bits) : (uint32_t)q;
}

// A NaN stores the low end, and a range without width (no terrain, a model
// without travel) stores 0 rather than dividing by zero.
static uint32_t encode(float t, float lo, float hi, int bits) {
  float span = hi - lo;
  if (!(span > 0) || !(t > lo))
    return 0;
  if (t > hi)
    t = hi;
  return encode_unit((t - lo) / span, bits);
}

// Dividing by the largest code, not by the number of codes, brings both ends back exactly: in 8
// bits, 0 gives 0 and 255 gives 1.
static float decode_unit(uint32_t q, int bits) { return (float)q / (float)field_max(bits); }

static float decode(uint32_t q, float lo, float hi, int bits) {
  return lo + decode_unit(q, bits) * (hi - lo);
}

// Lowest byte first whatever the machine's byte order: 0x1234 in two bytes is written as 0x34,
// 0x12. get reads the same order.
static void put(uint8_t *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++)
    p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++)
    v |= (uint32_t)p[i] << (8 * i);
  return v;
}

// Where the fields of a version lie; absent fields are -1.
struct state_layout {
  int rider_offset, rider_line, rider_quaternion, wheels, control, rpm;
};
// The rider takes 14 bytes here, three offsets and four quaternion components of two bytes each,
// and the record ends with the two bytes of rpm at 37 and 38.
static const state_layout LAYOUT_V5 = {
    .rider_offset = 20, .rider_line = -1, .rider_quaternion = 26, .wheels = 34, .control = 36,
    .rpm = 37};
// One byte for the rider's place along a line stands where version 5 has 14 bytes, so each later
// field lies 13 bytes lower: the wheels at 21 in place of 34.
static const state_layout LAYOUT_V4 = {
    .rider_offset = -1, .rider_line = 20, .rider_quaternion = -1, .wheels = 21, .control = 23,
    .rpm = 24};

// Byte offsets common to both versions: three position coordinates of 3 bytes, four quaternion
// components of 2, then one byte for each joint.
enum {
  FRAME_POSITION = 0,
  FRAME_QUATERNION = 9,
  STEERING = 17,
  SWINGARM = 18,
  FORK = 19,
};

// The ranges are not part of the record. Packing and unpacking must use the same terrain and bike
// model, or the same bytes decode to other positions and angles.
struct state_ranges {
  float size, min_height; // the terrain's
  float swingarm_travel, fork_travel;
};

static state_ranges ranges_of(const bike_record *bike) {
  const terrain *t = terrain_instance();
  return {t->world_size, t->min_height, bike->info.swingarm_travel, bike->info.fork_travel};
}

static void position_range(const state_ranges &r, int axis, float *lo, float *hi) {
  *lo = axis == 1 ? r.min_height : 0;
  *hi = *lo + r.size;
}

// ---- Packing ------------------------------------------------------------------

static void get3(float out[3], const dReal *v) {
  for (int k = 0; k < 3; k++)
    out[k] = (float)v[k];
}

static void put_quaternion(uint8_t *p, dBodyID body) {
  const dReal *q = dBodyGetQuaternion(body);
  for (int i = 0; i < 4; i++)
    put(p + 2 * i, encode(bounded((float)q[i], -1, 1), -1, 1, 16), 2);
}

// The low three bits are the gear, bit 3 is the dab flag and the high four bits are the throttle
// in fifteenths. On a crashed bike the high bits carry the countdown instead.
static uint8_t control_byte(const bike_record *bike) {
  if (bike->crash_timer >= 1) {
    int timer = bike->crash_timer > MAX_CRASH_TICKS ? MAX_CRASH_TICKS : bike->crash_timer;
    // Maps 1..128 ticks onto 0..15, rounding down. 64 is stored as 7 and comes back as 7 * 127 /
    // 15 + 1 = 60. Code 0 comes back as 1 and not 0, so a crashed bike stays crashed.
    int hi = (15 * timer - 15) / (MAX_CRASH_TICKS - 1);
    return (uint8_t)((hi > 15 ? 15 : hi) << 4 | CRASHED_GEAR);
  }
  // Gears are held to 0..6 because 7 in these bits would be read as a crash.
  int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
  int dab = bike->dab_leg > 0;
  int throttle = (int)(bounded(bike->throttle_input, 0, 1) * 15);
  return (uint8_t)(throttle << 4 | dab << 3 | gear);
}

void bike_state_pack(const bike_record *bike, uint8_t out[BIKE_STATE_BYTES]) {
  state_ranges r = ranges_of(bike);
  dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
  float fp[3], rp[3];
  get3(fp, dBodyGetPosition(frame));
  get3(rp, dBodyGetPosition(rider));
  for (int k = 0; k < 3; k++) {
    float lo, hi;
    position_range(r, k, &lo, &hi);
    put(out + FRAME_POSITION + 3 * k, encode(fp[k], lo, hi, 24), 3);
  }
  put_quaternion(out + FRAME_QUATERNION, frame);

  const dJointID *j = bike->joints;
  out[STEERING] = (uint8_t)encode((float)dJointGetHingeAngle(j[JOINT_STEERING]), -PI / 4, PI / 4, 8);
  out[SWINGARM] = (uint8_t)encode((float)dJointGetHingeAngle(j[JOINT_SWINGARM_PIVOT]),
                                  -r.swingarm_travel, 0, 8);
  out[FORK] = (uint8_t)encode((float)dJointGetSliderPosition(j[JOINT_FORK_SLIDER]),
                              -r.fork_travel, 0, 8);
  // The lowest bit of these two bytes is kept clear, here and after interpolation, so each really
  // holds seven bits. A joint at 0 is thus stored as 254 and decodes to 1/255 of its travel below
  // 0.
  out[SWINGARM] &= 0xfe;
  out[FORK] &= 0xfe;

  const state_layout &l = LAYOUT_V5;
  // The offset is taken along the world axes, not the frame's. Over 32 ft, 16 bits give steps of
  // about 0.0005 ft.
  for (int k = 0; k < 3; k++)
    put(out + l.rider_offset + 2 * k,
        encode(rp[k] - fp[k], -RIDER_OFFSET_RANGE, RIDER_OFFSET_RANGE, 16), 2);
  put_quaternion(out + l.rider_quaternion, rider);
  out[l.wheels] = (uint8_t)encode((float)dJointGetHingeAngle(j[JOINT_FRONT_AXLE]), -PI, PI, 8);
  out[l.wheels + 1] = (uint8_t)encode((float)dJointGetHingeAngle(j[JOINT_REAR_AXLE]), -PI, PI, 8);
  out[l.control] = control_byte(bike);
  put(out + l.rpm, encode(bike->engine_speed * RPM_PER_RAD_S, 0, MAX_RPM, 16), 2);
}

// Unknown versions give 0. bike_state_unpack treats every version but 4 as version 5, so an
// unknown one has to be turned away before it gets there.
int bike_state_size(int version) {
  return version == 4 ? BIKE_STATE_V4_BYTES : version == 5 ? BIKE_STATE_BYTES : 0;
}

// ---- Rotations ----------------------------------------------------------------

void bike_quaternion_to_matrix(const float q[4], float m[9]) {
  // The order is w, x, y, z and the matrix is stored by rows. The formula assumes unit length; any
  // other length gives a matrix that is not a pure rotation.
  float w = q[0], x = q[1], y = q[2], z = q[3];
  m[0] = 1 - 2 * y * y - 2 * z * z;
  m[1] = 2 * x * y - 2 * w * z;
  m[2] = 2 * x * z + 2 * w * y;
  m[3] = 2 * x * y + 2 * w * z;
  m[4] = 1 - 2 * x * x - 2 * z * z;
  m[5] = 2 * y * z - 2 * w * x;
  m[6] = 2 * x * z - 2 * w * y;
  m[7] = 2 * y * z + 2 * w * x;
  m[8] = 1 - 2 * x * x - 2 * y * y;
}

// Lengths below this have no usable direction in single precision.
static const float MIN_LENGTH = 1e-12f;

// Gives the axis, scaled by the angle in radians, of the turn that takes c to c + d. Only the part
// of c at right angles to the axis counts. With axis (0, 0, 2), c (1, 0, 0) and d (-1, 1, 0), the
// result is (0, 0, 1.571), a quarter turn. It is zero when the axis is too short or c lies along
// it.
void rotation_angle_about_axis(const float axis[3], const float c[3], const float d[3],
                               float out[3]) {
  out[0] = out[1] = out[2] = 0;
  float aa = dot3(axis, axis);
  if (!(aa > MIN_LENGTH * MIN_LENGTH))
    return;
  float along = dot3(c, axis) / aa, p[3], pd[3];
  for (int k = 0; k < 3; k++) {
    p[k] = c[k] - axis[k] * along;
    pd[k] = p[k] + d[k];
  }
  float lp = sqrtf(dot3(p, p)), lpd = sqrtf(dot3(pd, pd)), la = sqrtf(aa);
  if (!(lp > MIN_LENGTH) || !(lpd > MIN_LENGTH))
    return;
  float n[3], turn[3];
  for (int k = 0; k < 3; k++)
    n[k] = axis[k] / la;
  cross3(turn, p, pd);
  // The axis handed in fixes only a line, not a sense. It is flipped to agree with the turn, since
  // acosf yields just angles from 0 to half a turn.
  if (dot3(turn, n) < 0)
    for (float &v : n)
      v = -v;
  // Rounding can push the quotient slightly past 1, where acosf would return NaN.
  float angle = acosf(bounded(dot3(p, pd) / (lp * lpd), -1, 1));
  for (int k = 0; k < 3; k++)
    out[k] = n[k] * angle;
}

// The result is in radians per second as if the whole turn had taken one tick; a caller with a
// longer gap divides by its ticks. A turn of more than half a circle is seen as the shorter one
// the other way.
void angular_velocity_from_quaternions(const float old_q[4], const float new_q[4],
                                       float out[3]) {
  float a[9], b[9], c[3][3], d[3][3];
  bike_quaternion_to_matrix(old_q, a);
  bike_quaternion_to_matrix(new_q, b);
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) {
      // Row i of c is column i of the old matrix, the image of the body's axis i. Row i of d is
      // how far that image has moved.
      c[i][k] = a[3 * k + i];
      d[i][k] = b[3 * k + i] - a[3 * k + i];
    }
  // Differences of the axes' images lie at right angles to the rotation axis,
  // so the cross product of two of them is the axis; the longest is the
  // best conditioned. Ties go to the earlier pair.
  float axis[3] = {0, 0, 0}, best = 0;
  // d[from] lies at right angles to the axis found, so c[from] and d[from] can measure the angle
  // around it.
  int from = 0;
  for (int i = 0; i < 3; i++) {
    float x[3];
    cross3(x, d[i], d[(i + 1) % 3]);
    float sq = dot3(x, x);
    if (sq > best) {
      best = sq;
      from = i;
      memcpy(axis, x, sizeof axis);
    }
  }
  out[0] = out[1] = out[2] = 0;
  // Without a rotation the differences vanish and there is no axis; the velocity stays zero.
  if (!(best > 0))
    return;
  rotation_angle_about_axis(axis, c[from], d[from], out);
  for (int k = 0; k < 3; k++)
    out[k] /= BIKE_DT;
  if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2]))
    out[0] = out[1] = out[2] = 0;
}

// ---- Applying -----------------------------------------------------------------

static void set_at_body_point(dBodyID body, dBodyID base, const float local[3]) {
  // The point is read in the base's coordinates, so the base must already have its new position
  // and rotation.
  dVector3 w;
  dBodyGetRelPointPos(base, local[0], local[1], local[2], w);
  dBodySetPosition(body, w[0], w[1], w[2]);
}

// The base's rotation turned by angle about an axis in the base's coordinates.
static void set_turned_rotation(dBodyID body, dBodyID base, const float axis[3], float angle) {
  dMatrix3 turn, r;
  dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
  // The turn stands to the right of the base's rotation; on the left, its axis would be read in
  // world coordinates.
  dMultiply0_333(r, dBodyGetRotation(base), turn);
  dBodySetRotation(body, r);
}

// Rounding leaves the four values slightly off unit length, which dBodySetQuaternion corrects by
// normalising them.
static void decode_quaternion(const uint8_t *p, dQuaternion q) {
  for (int i = 0; i < 4; i++)
    q[i] = decode(get(p + 2 * i, 2), -1, 1, 16);
}

// The rider joint's anchors are taken from the bodies' poses when it is
// attached, so it is attached with the rider in his seat.
static void reattach_rider(bike_record *bike) {
  const bike_info *info = &bike->info;
  dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
  dVector3 keep_position;
  dQuaternion keep_rotation;
  // Copies are needed because the library returns pointers into the body, which the calls below
  // overwrite.
  memcpy(keep_position, dBodyGetPosition(rider), sizeof keep_position);
  memcpy(keep_rotation, dBodyGetQuaternion(rider), sizeof keep_rotation);
  float seat[3];
  sub3(seat, info->rider_position, info->frame_position);
  set_at_body_point(rider, frame, seat);
  dBodySetRotation(rider, dBodyGetRotation(frame));
  dJointAttach(bike->joints[JOINT_RIDER_MOUNT], rider, frame);
  // The anchors are fixed by now, so the rider can go back to the pose he had before.
  dBodySetPosition(rider, keep_position[0], keep_position[1], keep_position[2]);
  dBodySetQuaternion(rider, keep_rotation);
}

// A record carries the rider's throttle of its tick; the other inputs stay.
static void apply_throttle(bike_record *bike, float throttle) {
  bike_command c = bike_current_command(bike);
  c.throttle = throttle;
  bike_apply_command(bike, c);
}

// Returns whether the dab flag is set.
static int apply_control_byte(bike_record *bike, uint8_t control) {
  int gear = control & 7, hi = control >> 4;
  if (gear == CRASHED_GEAR) {
    // Only the first crashed record starts the crash; later ones just refresh the countdown.
    if (bike->crash_timer == 0)
      bike_start_crash(bike); // the feet start from where the rider is now
    // Detached from both bodies, the joint no longer holds the rider to the frame.
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
    apply_throttle(bike, 0);
    bike->crash_timer = hi * (MAX_CRASH_TICKS - 1) / 15 + 1;
    // The dab bit is clear in a crashed record, yet the result is 1, so bike_state_unpack advances
    // dab_leg here as well.
    return 1;
  }
  // Only a bike coming out of a crash has a detached rider. The frame must already be in its new
  // pose, as the seat is worked out from it.
  if (bike->crash_timer != 0)
    reattach_rider(bike);
  bike->crash_timer = 0;
  bike_set_gear(bike, gear);
  apply_throttle(bike, hi / 15.0f);
  return (control >> 3) & 1;
}

void bike_state_unpack(bike_record *bike, const uint8_t *record, int version, int ticks) {
  const bike_info *info = &bike->info;
  const state_layout &l = version == 4 ? LAYOUT_V4 : LAYOUT_V5;
  state_ranges r = ranges_of(bike);
  dBodyID *b = bike->bodies;
  // ticks is the time since the record before. Without any, or at tick 0, the velocities are left
  // as they are.
  int with_velocities = ticks > 0 && race_state.current_tick > 0;
  dQuaternion before[BIKE_BODIES];
  // The old rotations have to be copied before the first body is moved, since the angular
  // velocities at the end compare against them.
  if (race_state.current_tick > 0)
    for (int i = 0; i < BIKE_BODIES; i++)
      memcpy(before[i], dBodyGetQuaternion(b[i]), sizeof before[i]);

  float fp[3];
  for (int k = 0; k < 3; k++) {
    float lo, hi;
    position_range(r, k, &lo, &hi);
    fp[k] = decode(get(record + FRAME_POSITION + 3 * k, 3), lo, hi, 24);
  }
  dQuaternion q;
  dBodySetPosition(b[BODY_FRAME], fp[0], fp[1], fp[2]);
  decode_quaternion(record + FRAME_QUATERNION, q);
  dBodySetQuaternion(b[BODY_FRAME], q);

  float head[3], steer_axis[3];
  // The model's points share one coordinate system. Subtracting a body's position there turns them
  // into points in that body's own coordinates.
  sub3(head, info->steering_head, info->frame_position);
  sub3(steer_axis, info->steering_head, info->fork_lower_position);
  set_at_body_point(b[BODY_FORK_UPPER], b[BODY_FRAME], head);
  set_turned_rotation(b[BODY_FORK_UPPER], b[BODY_FRAME], steer_axis,
                      decode(record[STEERING], -PI / 4, PI / 4, 8));

  static const float x_axis[3] = {1, 0, 0}, wheel_axis[3] = {-1, 0, 0};
  float a = decode(record[SWINGARM], -r.swingarm_travel, 0, 8);
  float arm[3], centre[3];
  sub3(arm, info->swingarm_position, info->pivot);
  // The arm's centre swings around the pivot by the same angle as its rotation, which keeps the
  // two joined. An arm of (0, 0, -2) at a = -0.1 moves to about (0, -0.2, -1.99).
  float ca = cosf(a), sa = sinf(a);
  centre[0] = info->pivot[0] + arm[0];
  centre[1] = info->pivot[1] + ca * arm[1] - sa * arm[2];
  centre[2] = info->pivot[2] + sa * arm[1] + ca * arm[2];
  sub3(centre, centre, info->frame_position);
  set_at_body_point(b[BODY_SWINGARM], b[BODY_FRAME], centre);
  set_turned_rotation(b[BODY_SWINGARM], b[BODY_FRAME], x_axis, a);

  float f = decode(record[FORK], -r.fork_travel, 0, 8);
  static const float none[3] = {0, 0, 0};
  float down[3], unit[3], lower[3];
  sub3(down, info->fork_lower_position, info->steering_head);
  copy3(unit, down);
  normalise3(unit, none);
  // f is zero or negative and unit points down the fork, so a compressed fork brings the lower
  // part nearer to the steering head.
  madd3(lower, down, unit, f);
  // The offset lies along the steering axis, so the upper fork's steering turn does not shift it
  // sideways.
  set_at_body_point(b[BODY_FORK_LOWER], b[BODY_FORK_UPPER], lower);
  dBodySetRotation(b[BODY_FORK_LOWER], dBodyGetRotation(b[BODY_FORK_UPPER]));

  // Version 4 keeps only how far the rider has slid along a line through his seat; his rotation is
  // the frame's.
  if (version == 4) {
    float s = decode(record[l.rider_line], info->rider_line_min, info->rider_line_max, 8);
    float seat[3];
    copy3(unit, info->rider_line_direction);
    normalise3(unit, none);
    madd3(seat, info->rider_position, unit, s);
    sub3(seat, seat, info->frame_position);
    set_at_body_point(b[BODY_RIDER], b[BODY_FRAME], seat);
    dBodySetRotation(b[BODY_RIDER], dBodyGetRotation(b[BODY_FRAME]));
  } else {
    float rp[3];
    for (int k = 0; k < 3; k++)
      rp[k] = fp[k] + decode(get(record + l.rider_offset + 2 * k, 2), -RIDER_OFFSET_RANGE,
                             RIDER_OFFSET_RANGE, 16);
    dBodySetPosition(b[BODY_RIDER], rp[0], rp[1], rp[2]);
    decode_quaternion(record + l.rider_quaternion, q);
    dBodySetQuaternion(b[BODY_RIDER], q);
  }

  // The wheels come last because they hang on the lower fork and the swingarm, which must be in
  // place by now.
  float axle[3];
  sub3(axle, info->front_wheel.axle, info->fork_lower_position);
  set_at_body_point(b[BODY_FRONT_WHEEL], b[BODY_FORK_LOWER], axle);
  set_turned_rotation(b[BODY_FRONT_WHEEL], b[BODY_FORK_LOWER], wheel_axis,
                      decode(record[l.wheels], -PI, PI, 8));
  sub3(axle, info->rear_wheel.axle, info->swingarm_position);
  set_at_body_point(b[BODY_REAR_WHEEL], b[BODY_SWINGARM], axle);
  set_turned_rotation(b[BODY_REAR_WHEEL], b[BODY_SWINGARM], wheel_axis,
                      decode(record[l.wheels + 1], -PI, PI, 8));

  // Runs after all bodies are placed: starting a crash and seating the rider again both work from
  // the new poses.
  int dab = apply_control_byte(bike, record[l.control]);
  bike_step_crashed_legs(bike);
  if (dab)
    bike->dab_leg = fminf(1, bike->dab_leg + DAB_LEG_RAISE);
  bike->engine_speed = decode(get(record + l.rpm, 2), 0, MAX_RPM, 16) * RAD_S_PER_RPM;

  for (int i = 0; i < BIKE_BODIES; i++) {
    float p[3];
    get3(p, dBodyGetPosition(b[i]));
    if (with_velocities) {
      float span = (float)ticks * BIKE_DT, w[3], qa[4], qb[4];
      const dReal *now = dBodyGetQuaternion(b[i]);
      for (int k = 0; k < 4; k++) {
        qa[k] = (float)before[i][k];
        qb[k] = (float)now[k];
      }
      angular_velocity_from_quaternions(qa, qb, w);
      // Positions are compared with those of the last record and not with the bodies', which
      // bike_extrapolate may have moved since.
      const float *was = bike->previous_positions[i];
      dBodySetLinearVel(b[i], (p[0] - was[0]) / span, (p[1] - was[1]) / span,
                        (p[2] - was[2]) / span);
      // The turn was rated as if made in one tick, so dividing by ticks spreads it over the real
      // gap: 0.2 rad over 4 ticks counts as 0.05 rad a tick.
      dBodySetAngularVel(b[i], w[0] / (float)ticks, w[1] / (float)ticks, w[2] / (float)ticks);
    }
    // Stored even when no velocities were set, so that the next record has a start to measure
    // from.
    memcpy(bike->previous_positions[i], p, sizeof p);
  }
}

// ---- Interpolation ------------------------------------------------------------

static void lerp_field(uint8_t *out, const uint8_t *a, const uint8_t *b, int bytes, float t) {
  // Works on the fields as fractions of their ranges, so the ranges themselves are not needed.
  int bits = 8 * bytes;
  float ua = decode_unit(get(a, bytes), bits), ub = decode_unit(get(b, bytes), bits);
  put(out, encode_unit(bounded(ua + (ub - ua) * t, 0, 1), bits), bytes);
}

static void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, float t) {
  float qa[4], qb[4], q[4];
  for (int i = 0; i < 4; i++) {
    qa[i] = decode(get(a + 2 * i, 2), -1, 1, 16);
    qb[i] = decode(get(b + 2 * i, 2), -1, 1, 16);
  }
  // q and -q are the same turn: take the short way.
  if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
    for (float &v : qa)
      v = -v;
  float sq = 0;
  for (int i = 0; i < 4; i++) {
    // Blends in a straight line and scales back to unit length below, which gives a rotation
    // between the two but not an exactly even turning speed.
    q[i] = qa[i] + (qb[i] - qa[i]) * t;
    sq += q[i] * q[i];
  }
  float len = sqrtf(sq);
  for (int i = 0; i < 4; i++)
    put(out + 2 * i, encode(bounded(len > 0 ? q[i] / len : q[i], -1, 1), -1, 1, 16), 2);
}

// A wheel is taken to turn at most 7/8 of a turn forward or 1/8 backward
// between two records.
static uint8_t lerp_wheel(uint8_t a, uint8_t b, float t) {
  float ua = decode_unit(a, 8), ub = decode_unit(b, 8);
  // Angles wrap at a full turn. From 240 to 20, b lies more than 1/8 below a, so a becomes -15 and
  // the halfway value is 2.5, stored as 2. From 10 to 250, b becomes -5 and the wheel rolls back a
  // little.
  if (ub < ua - 1.0f / 8)
    ua -= 1;
  else if (ub > ua + 7.0f / 8)
    ub -= 1;
  float u = ua + (ub - ua) * t;
  // Only the low side needs wrapping: both shifts go downward, so u cannot pass 1 for t in 0..1.
  if (u < 0)
    u += 1;
  return (uint8_t)encode_unit(bounded(u, 0, 1), 8);
}

void bike_state_interpolate(uint8_t out[BIKE_STATE_BYTES], const uint8_t a[BIKE_STATE_BYTES],
                            const uint8_t b[BIKE_STATE_BYTES], float t) {
  // Decoding and encoding again can lose a step by rounding down, so the start is copied byte for
  // byte.
  if (t == 0) {
    memcpy(out, a, BIKE_STATE_BYTES);
    return;
  }
  const state_layout &l = LAYOUT_V5;
  for (int k = 0; k < 3; k++)
    lerp_field(out + FRAME_POSITION + 3 * k, a + FRAME_POSITION + 3 * k,
               b + FRAME_POSITION + 3 * k, 3, t);
  lerp_quaternion(out + FRAME_QUATERNION, a + FRAME_QUATERNION, b + FRAME_QUATERNION, t);
  // Relies on steering, swingarm and fork being neighbouring one-byte fields.
  for (int i = STEERING; i <= FORK; i++)
    lerp_field(out + i, a + i, b + i, 1, t);
  for (int k = 0; k < 3; k++)
    lerp_field(out + l.rider_offset + 2 * k, a + l.rider_offset + 2 * k,
               b + l.rider_offset + 2 * k, 2, t);
  lerp_quaternion(out + l.rider_quaternion, a + l.rider_quaternion, b + l.rider_quaternion, t);
  out[l.wheels] = lerp_wheel(a[l.wheels], b[l.wheels], t);
  out[l.wheels + 1] = lerp_wheel(a[l.wheels + 1], b[l.wheels + 1], t);
  // Gear and crash bits are codes, not numbers: they come whole from the
  // nearer record.
  const uint8_t *near = t < 0.5f ? a : b;
  out[l.control] = (uint8_t)((a[l.control] & 0xf0) | (near[l.control] & 0x0f));
  lerp_field(out + l.rpm, a + l.rpm, b + l.rpm, 2, t);
  out[SWINGARM] &= 0xfe;
  out[FORK] &= 0xfe;
}

// ---- Between records ----------------------------------------------------------

void bike_extrapolate(bike_record *bike, int ticks) {
  dBodyID frame = bike->bodies[BODY_FRAME];
  float v[3];
  // The whole bike is moved by the frame's velocity alone, and rotations stay as they are. ticks
  // counts from the last record.
  get3(v, dBodyGetLinearVel(frame));
  float span = (float)ticks * BIKE_DT;
  for (float &x : v)
    x *= span;
  dVector3 down;
  // From the rear axle to the wheel's rim along the frame's own downward direction, so a leaning
  // bike is tested where its wheel would touch.
  dBodyVectorToWorld(frame, 0, -bike->info.rear_wheel.ring_radius, 0, down);
  const float *rear = bike->previous_positions[BODY_REAR_WHEEL];
  float point[3];
  for (int k = 0; k < 3; k++)
    point[k] = rear[k] + v[k] + (float)down[k];
  float h = terrain_ground_height(point[0], point[2]);
  // Lifts the whole shift by the depth below ground: a point at 9.5 over ground at 10 adds 0.5 to
  // the height of each body.
  if (point[1] < h)
    v[1] += h - point[1];
  for (int i = 0; i < BIKE_BODIES; i++) {
    // Starting from the record's positions, not the bodies' present ones, keeps repeated calls
    // from adding up. One common shift keeps the parts joined.
    const float *p = bike->previous_positions[i];
    dBodySetPosition(bike->bodies[i], p[0] + v[0], p[1] + v[1], p[2] + v[2]);
  }
}

// Keeps velocities only, not poses. One set is held per bike, so a second save replaces the first.
void bike_save_velocities(bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    get3(bike->saved_linear_velocities[i], dBodyGetLinearVel(bike->bodies[i]));
    get3(bike->saved_angular_velocities[i], dBodyGetAngularVel(bike->bodies[i]));
  }
}

// Needs an earlier bike_save_velocities on the same bike, whose values it writes back to the
// bodies.
void bike_restore_velocities(bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    const float *v = bike->saved_linear_velocities[i], *w = bike->saved_angular_velocities[i];
    dBodySetLinearVel(bike->bodies[i], v[0], v[1], v[2]);
    dBodySetAngularVel(bike->bodies[i], w[0], w[1], w[2]);
  }
}
