// Bike state records: the byte layout, packing and applying them, the
// interpolation between two, the per-slot histories and extrapolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/bike_state.h"
#include "sim/bike_bodies.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "sim/state_history.h"
#include "tools/ride/ride.h"
#include "track/terrain.h"

typedef std::vector<uint8_t> record;

static uint32_t field(const record &r, int at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++)
    v |= (uint32_t)r[at + i] << (8 * i);
  return v;
}

// A crf450 ride on a 2048 ft terrain whose heights start at -512, and second
// bikes in the same world that records are applied to.
struct BikeState : ::testing::Test {
  ride *r = nullptr;
  std::vector<bike_record *> others;
  const float ground = 0;
  void SetUp() override {
    race_state_reset();
    rider_state_histories_reset();
    // The ride's flat ground, its grid spread over 2048 ft.
    terrain *t = ride_flat_terrain();
    t->spacing = 2048.0f / (float)(t->samples - 1);
    t->tile_size = 2 * t->spacing;
    t->world_size = 2048;
    t->min_height = -512;
    r = ride_start_terrain("crf450(2011)", 1024, 1024, 0);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override {
    for (bike_record *b : others)
      bike_free(b);
    ride_end(r);
  }
  bike_record *other(const char *model = "crf450(2011)") {
    others.push_back(bike_create(model, 5, "9", nullptr, nullptr, nullptr, nullptr));
    return others.back();
  }
  record pack(const bike_record *b) {
    record out(BIKE_STATE_BYTES);
    bike_state_pack(b, out.data());
    return out;
  }
  // Rides the bike: away, round a bend and braking, as a lap would.
  void ride_ticks(int from, int to, float throttle = 1) {
    bike_command c = ride_idle_command();
    for (int t = from; t < to; t++) {
      c.throttle = t < 600 ? throttle : 0;
      c.steer = t > 250 && t < 450 ? 0.3f : 0;
      c.front_brake = c.rear_brake = t >= 600 ? 0.6f : 0;
      ride_tick(r, &c);
    }
  }
};

TEST_F(BikeState, SizesByVersion) {
  EXPECT_EQ(bike_state_size(5), 39);
  EXPECT_EQ(bike_state_size(4), 26);
  for (int v : {0, 3, 6, -1})
    EXPECT_EQ(bike_state_size(v), 0) << v;
}

TEST_F(BikeState, AtRestPacksToTheHandComputedBytes) {
  bike_record *b = r->bike;
  bike_reset(b);
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  bike_move(b, (float)(1024 - p[0]), (float)(0 - p[1]), (float)(1024 - p[2]));
  const uint8_t expected[BIKE_STATE_BYTES] = {
      0xff, 0xff, 0x7f, // x 1024 of [0, 2048]: floor(0.5 * 16777215)
      0xff, 0xff, 0x3f, // y 0 of [-512, 1536]: floor(0.25 * 16777215)
      0xff, 0xff, 0x7f, // z
      0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, // w 1, then 0s: floor(0.5 * 65535)
      0x7f,                                           // steering 0: floor(127.5)
      0xfe, 0xfe,             // swing-arm and fork at full extension, bit 0 cleared
      0xff, 0x7f,             // rider offset x 0
      0x28, 0x94,             // y 2.52: floor((2.52 + 16) / 32 * 65535) = 37928
      0x28, 0x84,             // z 0.52: floor(16.52 / 32 * 65535) = 33832
      0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, // rider upright
      0x7f, 0x7f,                                     // wheel spins 0
      0x00,                                           // first gear, no throttle
      0x00, 0x00,                                     // 0 rpm
  };
  EXPECT_EQ(pack(b), record(expected, expected + BIKE_STATE_BYTES));
}

// Fields that cannot be divided into steps, and values that are no number,
// store the low end of their range.
TEST_F(BikeState, NonFiniteValuesAndEmptyRangesStoreTheLowEnd) {
  bike_record *b = r->bike;
  b->engine_speed = NAN;
  b->throttle_input = NAN;
  b->info.fork_travel = 0;
  b->info.swingarm_travel = 0;
  record s = pack(b);
  EXPECT_EQ(field(s, 37, 2), 0u);
  EXPECT_EQ(s[36], 0);
  EXPECT_EQ(s[18], 0);
  EXPECT_EQ(s[19], 0);

  // Off the terrain: stored at its edge.
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  bike_move(b, (float)(-10 - p[0]), (float)(5000 - p[1]), (float)(3000 - p[2]));
  s = pack(b);
  EXPECT_EQ(field(s, 0, 3), 0u);
  EXPECT_EQ(field(s, 3, 3), 0xffffffu);
  EXPECT_EQ(field(s, 6, 3), 0xffffffu);

  terrain_instance()->world_size = 0; // no terrain
  s = pack(b);
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(field(s, 3 * k, 3), 0u) << k;
  bike_record *o = other();
  bike_state_unpack(o, s.data(), 5, 0);
  EXPECT_FALSE(bike_has_non_finite_state(o));
  EXPECT_EQ(dBodyGetPosition(o->bodies[BODY_FRAME])[1], -512);
}

// Bytes of the 24- and 16-bit fields and single bytes, by where they start.
struct record_field {
  int at, bytes;
};
static const record_field RECORD_FIELDS[] = {
    {0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1}, {18, 1}, {19, 1},
    {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 1}, {35, 1}, {36, 1},
    {37, 2}};

TEST_F(BikeState, UnpackingOntoAnotherBikeReproducesEveryBody) {
  ride_ticks(0, 420, 0.6f);
  bike_record *a = r->bike, *b = other();
  record s = pack(a);
  // The pose is not the rest pose: steered, suspension in, wheels turned.
  EXPECT_NE(s[17], 0x7f);
  EXPECT_LT(s[18], 0xfa);
  EXPECT_LT(s[19], 0xfa);
  EXPECT_NE(s[34], 0x7f);
  EXPECT_NE(s[35], 0x7f);
  bike_state_unpack(b, s.data(), 5, 0);

  // Packing the copy gives every field back within one step.
  record again = pack(b);
  for (const record_field &f : RECORD_FIELDS) {
    int d = (int)field(again, f.at, f.bytes) - (int)field(s, f.at, f.bytes);
    if (f.at == 34 || f.at == 35) // wheel spins wrap
      d = (d + 384) % 256 - 128;
    EXPECT_LE(std::abs(d), f.at == 18 || f.at == 19 ? 2 : 1) << "byte " << f.at;
  }
  // And the bodies where they were: frame and rider to their steps, the
  // others to the 8-bit angles that place them.
  const float frame_step = 2048.0f / 16777215, rider_step = 32.0f / 65535;
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *pa = dBodyGetPosition(a->bodies[i]), *pb = dBodyGetPosition(b->bodies[i]);
    float tolerance = i == BODY_FRAME ? frame_step + 1e-4f : i == BODY_RIDER ? rider_step + 1e-3f : 0.02f;
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(pb[k], pa[k], tolerance) << "body " << i << " axis " << k;
    const dReal *ra = dBodyGetRotation(a->bodies[i]), *rb = dBodyGetRotation(b->bodies[i]);
    for (int k = 0; k < 12; k++)
      if (k % 4 != 3) {
        EXPECT_NEAR(rb[k], ra[k], i == BODY_FRAME || i == BODY_RIDER ? 1e-4 : 0.03)
            << "body " << i << " element " << k;
      }
    EXPECT_EQ(b->previous_positions[i][0], (float)pb[0]);
  }
}

struct control_case {
  const char *what;
  int crash_timer, gear;
  float throttle, dab_leg;
  uint8_t byte;
  int crash_after, gear_after;
  float throttle_after;
};

TEST_F(BikeState, ControlByteThereAndBack) {
  const control_case cases[] = {
      {"crash timer 1", 1, 2, 0.5f, 0, 0x07, 1, 0, 0},
      {"crash timer 512", 512, 0, 0, 0, 0xf7, 128, 0, 0},
      {"crash timer 64", 64, 0, 0, 0, 0x77, 60, 0, 0},
      {"gear 6", 0, 6, 0, 0, 0x06, 0, 4, 0}, // the crf450 has five gears
      {"gear 9", 0, 9, 0, 0, 0x06, 0, 4, 0},
      {"full throttle", 0, 0, 1, 0, 0xf0, 0, 0, 1},
      {"throttle 0.99", 0, 0, 0.99f, 0, 0xe0, 0, 0, 14.0f / 15},
      {"dab", 0, 3, 0, 0.5f, 0x0b, 0, 3, 0},
  };
  for (const control_case &c : cases) {
    bike_record *a = r->bike, *b = other();
    a->crash_timer = c.crash_timer;
    a->gear = c.gear;
    a->throttle_input = c.throttle;
    a->dab_leg = c.dab_leg;
    record s = pack(a);
    EXPECT_EQ(s[36], c.byte) << c.what;
    bike_state_unpack(b, s.data(), 5, 0);
    EXPECT_EQ(b->crash_timer, c.crash_after) << c.what;
    EXPECT_EQ(b->gear, c.gear_after) << c.what;
    EXPECT_FLOAT_EQ(b->throttle_input, c.throttle_after) << c.what;
    EXPECT_FLOAT_EQ(b->dab_leg, c.dab_leg > 0 || c.crash_timer > 0 ? 8 * BIKE_DT : 0) << c.what;
  }
  // A model with six gears keeps the sixth.
  bike_record *six = other("rm125");
  uint8_t s[BIKE_STATE_BYTES];
  bike_state_pack(six, s);
  s[36] = 0x06;
  bike_state_unpack(six, s, 5, 0);
  EXPECT_EQ(six->gear, 5);
}

TEST_F(BikeState, ACrashedRecordDetachesTheRiderAndTheNextUprightOneReattaches) {
  bike_record *a = r->bike, *b = other();
  dJointID mount = b->joints[JOINT_RIDER_MOUNT];
  a->crash_timer = 300;
  record crashed = pack(a);
  a->crash_timer = 0;
  a->throttle_input = 0.4f;
  record upright = pack(a);

  bike_state_unpack(b, crashed.data(), 5, 0);
  EXPECT_EQ(dJointGetBody(mount, 0), nullptr);
  EXPECT_EQ(b->crash_timer, 128);
  EXPECT_EQ(b->throttle_input, 0);
  // The feet start from the pegs, where the rider was (the legs step has
  // moved them once since).
  float left[3], right[3];
  b->crash_timer = 0;
  rider_foot_positions(b, left, nullptr, right, nullptr);
  b->crash_timer = 128;
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(b->crash_feet[0][k], left[k], 0.25f) << k;

  const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
  float before[3] = {(float)p[0], (float)p[1], (float)p[2]};
  bike_state_unpack(b, upright.data(), 5, 0);
  EXPECT_EQ(dJointGetBody(mount, 0), b->bodies[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(mount, 1), b->bodies[BODY_FRAME]);
  EXPECT_EQ(b->crash_timer, 0);
  EXPECT_NEAR(b->throttle_input, 6.0f / 15, 1e-6f);
  // The rider stays where the record put him.
  p = dBodyGetPosition(b->bodies[BODY_RIDER]);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(p[k], before[k], 1e-3f) << k;
}

TEST_F(BikeState, AVersion4RecordSeatsTheRiderOnTheRiderLine) {
  bike_record *a = r->bike, *b = other();
  ride_ticks(0, 300);
  record v5 = pack(a);
  uint8_t v4[BIKE_STATE_V4_BYTES];
  memcpy(v4, v5.data(), 20);
  v4[20] = 200;
  v4[21] = v5[34];
  v4[22] = v5[35];
  v4[23] = 0x32; // throttle 3/15, third gear
  v4[24] = 0x00;
  v4[25] = 0x40; // 16384 of 65535 rpm steps
  bike_state_unpack(b, v4, 4, 0);

  const bike_info *info = &b->info;
  float s = info->rider_line_min + 200.0f / 255 * (info->rider_line_max - info->rider_line_min);
  const float *dir = info->rider_line_direction;
  float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
  dVector3 seat;
  dBodyGetRelPointPos(frame, info->rider_position[0] + dir[0] / len * s - info->frame_position[0],
                      info->rider_position[1] + dir[1] / len * s - info->frame_position[1],
                      info->rider_position[2] + dir[2] / len * s - info->frame_position[2], seat);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(dBodyGetPosition(rider)[k], seat[k], 1e-4) << k;
  for (int k = 0; k < 12; k++)
    EXPECT_NEAR(dBodyGetRotation(rider)[k], dBodyGetRotation(frame)[k], 1e-9) << k;
  EXPECT_EQ(b->gear, 2);
  EXPECT_FLOAT_EQ(b->throttle_input, 0.2f);
  EXPECT_NEAR(b->engine_speed, 16384.0f / 65535 * 32768 * 2 * M_PI / 60, 1e-2);
  // The frame and wheels read as in version 5.
  record again = pack(b);
  for (int i : {0, 3, 6})
    EXPECT_NEAR((double)field(again, i, 3), (double)field(v5, i, 3), 1) << i;
}

// ---- Rotations ------------------------------------------------------------------

static void quaternion_about(float q[4], const float axis[3], float angle) {
  float len = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  q[0] = cosf(angle / 2);
  for (int k = 0; k < 3; k++)
    q[k + 1] = sinf(angle / 2) * axis[k] / len;
}

TEST(AngularVelocity, TurnsBetweenTwoOrientations) {
  struct turn {
    float axis[3], rate; // rad/s
  } turns[] = {{{1, 0, 0}, 3}, {{0, 1, 0}, -7}, {{0, 0, 1}, 0.5f}, {{1, 2, -2}, 20}, {{0, 1, 1}, 200}};
  float start_axis[3] = {0.3f, -1, 0.2f};
  for (const turn &t : turns) {
    float q0[4], step[4], q1[4], w[3];
    quaternion_about(q0, start_axis, 0.8f);
    quaternion_about(step, t.axis, t.rate * BIKE_DT);
    // q1 = step * q0: the turn in world axes after the start orientation
    q1[0] = step[0] * q0[0] - step[1] * q0[1] - step[2] * q0[2] - step[3] * q0[3];
    q1[1] = step[0] * q0[1] + step[1] * q0[0] + step[2] * q0[3] - step[3] * q0[2];
    q1[2] = step[0] * q0[2] - step[1] * q0[3] + step[2] * q0[0] + step[3] * q0[1];
    q1[3] = step[0] * q0[3] + step[1] * q0[2] - step[2] * q0[1] + step[3] * q0[0];
    angular_velocity_from_quaternions(q0, q1, w);
    float len = sqrtf(t.axis[0] * t.axis[0] + t.axis[1] * t.axis[1] + t.axis[2] * t.axis[2]);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(w[k], t.rate * t.axis[k] / len, 0.02f * fabsf(t.rate)) << t.rate << " " << k;
  }
}

TEST(AngularVelocity, DegenerateTurnsGiveZero) {
  const float unit[4] = {1, 0, 0, 0}, flipped[4] = {-1, 0, 0, 0}, zero[4] = {0, 0, 0, 0};
  const float tiny[4] = {1e-20f, 0, 0, 1e-20f}, nan[4] = {NAN, 0, 0, 0}, huge[4] = {1e30f, 1e30f, 0, 0};
  const float *pairs[][2] = {{unit, unit},  {unit, flipped}, {zero, unit}, {unit, zero},
                             {tiny, unit}, {nan, unit},     {unit, huge}, {huge, nan}};
  for (const auto &p : pairs) {
    float w[3] = {1, 1, 1};
    angular_velocity_from_quaternions(p[0], p[1], w);
    for (int k = 0; k < 3; k++)
      EXPECT_TRUE(std::isfinite(w[k]));
    if (p[0] != huge && p[1] != huge) {
      EXPECT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0);
    }
  }
  // Every pair of decodable records gives a finite turn, also the corners.
  float corner[4] = {-1, -1, -1, -1}, w[3];
  angular_velocity_from_quaternions(corner, unit, w);
  for (int k = 0; k < 3; k++)
    EXPECT_TRUE(std::isfinite(w[k]));
}

// ---- Interpolation --------------------------------------------------------------

static record some_record(uint8_t seed) {
  record r(BIKE_STATE_BYTES);
  for (int i = 0; i < BIKE_STATE_BYTES; i++)
    r[i] = (uint8_t)(seed + 37 * i);
  // Unit quaternions: identity for the frame, a quarter turn for the rider.
  const uint8_t identity[8] = {0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f};
  memcpy(&r[9], identity, 8);
  memcpy(&r[26], identity, 8);
  r[18] &= 0xfe;
  r[19] &= 0xfe;
  return r;
}

static void put_quaternion(record &r, int at, const float q[4]) {
  for (int i = 0; i < 4; i++) {
    uint32_t v = (uint32_t)floorf((q[i] + 1) / 2 * 65535);
    r[at + 2 * i] = (uint8_t)v;
    r[at + 2 * i + 1] = (uint8_t)(v >> 8);
  }
}

static float quaternion_component(const record &r, int at, int i) {
  return -1 + 2 * (float)field(r, at + 2 * i, 2) / 65535;
}

TEST(StateInterpolation, Fields) {
  record a = some_record(1), b = some_record(90), out(BIKE_STATE_BYTES);
  bike_state_interpolate(out.data(), a.data(), b.data(), 0);
  EXPECT_EQ(out, a);

  // Numbers halfway, positions to their 24 bits.
  a[0] = a[1] = a[2] = 0;
  b[0] = b[1] = 0xff;
  b[2] = 0x7f;
  a[17] = 10;
  b[17] = 30;
  bike_state_interpolate(out.data(), a.data(), b.data(), 0.5f);
  EXPECT_EQ(field(out, 0, 3), 0x3fffffu);
  EXPECT_NEAR(out[17], 20, 1); // floor of a sum that may land just under
  EXPECT_EQ(out[18] & 1, 0);
  EXPECT_EQ(out[19] & 1, 0);

  struct wheel_case {
    uint8_t a, b;
    float t;
    uint8_t out;
  } wheels[] = {
      {250, 5, 0.5f, 0},  // forward over the top, not back through the middle
      {5, 250, 0.5f, 0},  // a little backward over the top
      {10, 30, 0.5f, 20}, {30, 10, 0.5f, 20}, {100, 200, 0.25f, 125}, {40, 40, 0.7f, 40},
  };
  for (const wheel_case &w : wheels) {
    a[34] = w.a;
    b[34] = w.b;
    bike_state_interpolate(out.data(), a.data(), b.data(), w.t);
    EXPECT_NEAR(out[34], w.out, w.a == w.b || w.out == 0 ? 0 : 1) << (int)w.a << " to " << (int)w.b;
  }
}

TEST(StateInterpolation, QuaternionsOfOppositeSignTakeTheShortWay) {
  record a = some_record(3), b = some_record(4), out(BIKE_STATE_BYTES);
  float qa[4], qb[4], axis[3] = {0, 1, 0};
  quaternion_about(qa, axis, 0.2f);
  quaternion_about(qb, axis, 0.4f);
  for (float &v : qb)
    v = -v; // the same orientation
  put_quaternion(a, 9, qa);
  put_quaternion(b, 9, qb);
  bike_state_interpolate(out.data(), a.data(), b.data(), 0.5f);
  float w = quaternion_component(out, 9, 0), y = quaternion_component(out, 9, 2);
  float angle = 2 * atan2f(y, w);
  // Halfway between 0.2 and 0.4 rad, as q or -q.
  EXPECT_NEAR(fmodf(angle + 4 * (float)M_PI, 2 * (float)M_PI), 0.3f, 1e-3f);
  EXPECT_NEAR(w * w + y * y, 1, 1e-3f);
}

TEST(StateInterpolation, GearAndCrashBitsComeFromTheNearerRecord) {
  struct control_case {
    uint8_t a, b;
    float t;
    uint8_t out;
  } cases[] = {
      {0xa7, 0x31, 0.5f, 0xa1}, // crashed, then gear 1: never nibble 4 (a rider mid-crash back on)
      {0xa7, 0x31, 0.4f, 0xa7},
      {0x31, 0xa7, 0.5f, 0x37}, // high nibble always a's
      {0x0a, 0x02, 0.5f, 0x02}, // gear 2 with and without dab: never gear 6
      {0x0a, 0x02, 0.49f, 0x0a},
  };
  record a = some_record(5), b = some_record(6), out(BIKE_STATE_BYTES);
  for (const control_case &c : cases) {
    a[36] = c.a;
    b[36] = c.b;
    bike_state_interpolate(out.data(), a.data(), b.data(), c.t);
    EXPECT_EQ(out[36], c.out) << std::hex << (int)c.a << " " << (int)c.b << " " << c.t;
  }
}

// ---- Histories ------------------------------------------------------------------

static record tagged(int tick) {
  record r = some_record((uint8_t)tick);
  r[17] = (uint8_t)tick;
  return r;
}

static std::vector<int> ticks_in_order(const state_history &h) {
  std::vector<int> out;
  for (int i = 1; i <= STATE_HISTORY_ENTRIES; i++) {
    int t = h.entries[(h.newest + i) % STATE_HISTORY_ENTRIES].tick;
    if (t >= 0)
      out.push_back(t);
  }
  return out;
}

TEST(StateHistoryPush, KeepsTickOrder) {
  state_history h;
  state_history_reset(&h);
  EXPECT_EQ(h.newest, 0);
  for (int t : {10, 20, 20, 30, 25, 5, 30, -4})
    state_history_push(&h, t, tagged(t).data());
  EXPECT_EQ(ticks_in_order(h), (std::vector<int>{5, 10, 20, 25, 30}));
  EXPECT_EQ(h.entries[h.newest].tick, 30);
  EXPECT_EQ(h.entries[h.newest].state[17], 30);

  // A full ring: an old record goes in its place over the oldest, one older
  // than every entry is dropped.
  state_history_reset(&h);
  for (int t = 0; t < 2 * STATE_HISTORY_ENTRIES; t += 2)
    state_history_push(&h, t + 100, tagged(t + 100).data());
  state_history_push(&h, 171, tagged(171).data());
  state_history_push(&h, 101, tagged(101).data());
  std::vector<int> ticks = ticks_in_order(h);
  ASSERT_EQ(ticks.size(), (size_t)STATE_HISTORY_ENTRIES);
  EXPECT_EQ(ticks.front(), 102);
  EXPECT_EQ(ticks.back(), 354);
  for (size_t i = 1; i < ticks.size(); i++)
    EXPECT_LT(ticks[i - 1], ticks[i]);
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), 171), ticks.end());
}

TEST_F(BikeState, HistoryLookup) {
  const int slot = 7;
  rider_slots.slot[slot].bike = r->bike;
  record live = pack(r->bike), out(BIKE_STATE_BYTES);
  rider_history_state_at(slot, out.data(), 50);
  EXPECT_EQ(out, live) << "empty";

  state_history *h = &rider_state_history[slot];
  for (int t : {100, 104, 108})
    state_history_push(h, t, tagged(t).data());
  record between(BIKE_STATE_BYTES);
  bike_state_interpolate(between.data(), tagged(104).data(), tagged(108).data(), 0.25f);
  between[18] &= 0xfe;
  struct lookup {
    int tick;
    record expected;
  } cases[] = {
      {500, tagged(108)}, // past the newest
      {108, tagged(108)},
      {104, tagged(104)},
      {105, between},
      {90, tagged(100)},  // before the first of a ring that is not full
  };
  for (const lookup &c : cases) {
    rider_history_state_at(slot, out.data(), c.tick);
    record expected = c.expected;
    expected[18] &= 0xfe;
    EXPECT_EQ(out, expected) << c.tick;
  }

  // Every entry of a full ring at or after the tick: the live bike.
  for (int t = 0; t < STATE_HISTORY_ENTRIES; t++)
    state_history_push(h, 200 + t, tagged(200 + t).data());
  rider_history_state_at(slot, out.data(), 200);
  EXPECT_EQ(out, live);
  // Without a bike: zero bytes, never a null bike.
  rider_slots.slot[slot].bike = nullptr;
  rider_history_state_at(slot, out.data(), 200);
  EXPECT_EQ(out, record(BIKE_STATE_BYTES, 0));
  rider_history_state_at(slot + 1, out.data(), 200);
  EXPECT_EQ(out, record(BIKE_STATE_BYTES, 0));
}

// ---- Motion from records --------------------------------------------------------

TEST_F(BikeState, RecordsEachTickGiveTheRidersVelocitiesAcrossTheWorldStep) {
  bike_record *a = r->bike, *b = other();
  int compared = 0;
  for (int t = 0; t < 800; t++) {
    float kept[3];
    for (int k = 0; k < 3; k++)
      kept[k] = (float)dBodyGetLinearVel(b->bodies[BODY_FRAME])[k];
    bike_save_velocities(b);
    ride_ticks(t, t + 1); // the world step moves the copy too
    bike_restore_velocities(b);
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(dBodyGetLinearVel(b->bodies[BODY_FRAME])[k], kept[k]) << "tick " << t;

    race_state.current_tick = t + 1;
    record s = pack(a);
    bike_state_unpack(b, s.data(), 5, 1);
    bike_disable(b); // as the world tick does: the step must not turn it on from the record
    const dReal *va = dBodyGetLinearVel(a->bodies[BODY_FRAME]);
    const dReal *vb = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float speed = bike_speed(a);
    if (t < 8 || speed < 10)
      continue;
    compared++;
    const dReal *wa = dBodyGetAngularVel(a->bodies[BODY_REAR_WHEEL]);
    const dReal *wb = dBodyGetAngularVel(b->bodies[BODY_REAR_WHEEL]);
    float spin = sqrtf((float)(wa[0] * wa[0] + wa[1] * wa[1] + wa[2] * wa[2]));
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(vb[k], va[k], 0.05f * speed) << "tick " << t << " axis " << k;
      // An 8-bit wheel angle a tick apart is good to 2 pi / 255 * 128 rad/s.
      EXPECT_NEAR(wb[k], wa[k], 0.05f * spin + 3.2f) << "tick " << t << " axis " << k;
    }
  }
  EXPECT_GT(compared, 400);
}

TEST_F(BikeState, ExtrapolationStopsAtTheGroundRisesFreelyAndDoesNotAddUp) {
  ride_place(r, 5);
  bike_record *b = other();
  record s = pack(r->bike);
  bike_state_unpack(b, s.data(), 5, 0);
  float start[BIKE_BODIES][3];
  memcpy(start, b->previous_positions, sizeof start);
  auto moved = [&](int body, int axis) {
    return (float)dBodyGetPosition(b->bodies[body])[axis] - start[body][axis];
  };
  auto expect_moved_together = [&](float dx, float dy, float dz, const char *what) {
    for (int i = 0; i < BIKE_BODIES; i++) {
      EXPECT_NEAR(moved(i, 0), dx, 1e-3f) << what << " body " << i;
      EXPECT_NEAR(moved(i, 1), dy, 1e-3f) << what << " body " << i;
      EXPECT_NEAR(moved(i, 2), dz, 1e-3f) << what << " body " << i;
    }
  };

  // Falling 20 ft in 64 ticks would go through the ground: the point one
  // ring radius below the rear wheel's centre stops on it.
  dBodySetLinearVel(b->bodies[BODY_FRAME], 3, -40, 0);
  for (int twice = 0; twice < 2; twice++)
    bike_extrapolate(b, 64);
  dVector3 down;
  dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, -b->info.rear_wheel.ring_radius, 0, down);
  EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1] + down[1], ground, 1e-3f);
  expect_moved_together(1.5f, moved(BODY_REAR_WHEEL, 1), 0, "down");
  EXPECT_LT(moved(BODY_FRAME, 1), -3);

  dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 20, -8);
  bike_extrapolate(b, 64);
  bike_extrapolate(b, 32);
  expect_moved_together(0, 5, -2, "up");
}

// Records come from demo files and the network: any bytes pose a bike with
// finite bodies, also quaternions of almost no length.
TEST_F(BikeState, AnyBytesPoseAFiniteBike) {
  bike_record *b = other();
  race_state.current_tick = 50;
  std::vector<record> records = {record(BIKE_STATE_BYTES, 0x00), record(BIKE_STATE_BYTES, 0xff)};
  record near_zero = some_record(9);
  for (int i = 0; i < 8; i++) {
    near_zero[9 + i] = near_zero[26 + i] = i % 2 ? 0x7f : 0xff; // 32767 of 65535: about 0
  }
  records.push_back(near_zero);
  unsigned seed = 12345;
  for (int n = 0; n < 200; n++) {
    record r(BIKE_STATE_BYTES);
    for (uint8_t &x : r)
      x = (uint8_t)((seed = seed * 1103515245 + 12345) >> 16);
    records.push_back(r);
  }
  for (size_t i = 0; i < records.size(); i++) {
    for (int version : {5, 4}) {
      bike_state_unpack(b, records[i].data(), version, 1 + (int)i % 3);
      ASSERT_FALSE(bike_has_non_finite_state(b)) << "record " << i << " version " << version;
      ASSERT_GE(b->crash_timer, 0);
      ASSERT_LE(b->crash_timer, 128);
      ASSERT_GE(b->gear, 0);
      ASSERT_LE(b->gear, 4);
    }
  }
}
