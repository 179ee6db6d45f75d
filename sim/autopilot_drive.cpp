// The robot's driving controller: its own racing line turned into a target
// speed and lean, then into steering, throttle, brakes and clutch.
#include <cmath>

#include "sim/autopilot.h"
#include "sim/bike.h"
#include "sim/bike_bodies.h"
#include "sim/drivetrain.h"
#include "sim/steering.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "track/terrain.h"

constexpr float LINE_POINT_SECONDS = 0.25f;    // line points are recorded 32 ticks apart
constexpr int STALL_TICKS = 3 * RACE_TICKS_PER_SECOND; // no progress this long: recovery
constexpr float NO_JUMP_SECONDS = 1000000;
constexpr float FLAT_TURN_RADIUS = 1000000;    // ft: an upright bike or a straight line
constexpr float BEHIND_TURN_RADIUS = 10;       // ft: the tightest turn, toward a point behind
constexpr float MAX_LEAN_WINDOW = 1.1780972f;  // 3 pi / 8: the most the ground lets it lean
constexpr int LEAN_LIMIT_HOLD_TICKS = 16;      // 0.125 s after a speed limit by lean
constexpr float THROTTLE_STEP = 1.0f / 32;     // throttle change per tick
constexpr float LEAN_START_SPEED = 7.5f;       // ft/s: no lean below, full lean from 10
constexpr float AVOID_DECELERATION = 5;        // ft/s^2 a robot plans to brake at for traffic

static const line_point &line_at(const bike_record *b, int k) {
  int n = b->robot_line.count;
  k = k < 0 ? 0 : k >= n ? n - 1 : k;
  return *dyn_array_item<line_point>(&b->robot_line, k);
}

// The own line at fractional index p, between the two points around it.
static void line_between(const bike_record *b, float p, float out[3]) {
  int k = (int)std::floor(p);
  float f = p - (float)k;
  const line_point &a = line_at(b, k), &c = line_at(b, k + 1);
  out[0] = a.x + (c.x - a.x) * f;
  out[1] = a.y + (c.y - a.y) * f;
  out[2] = a.z + (c.z - a.z) * f;
}

static void point_of(const line_point &p, float out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

static void frame_position(const bike_record *b, float out[3]) {
  body_vector(out, dBodyGetPosition(b->bodies[BODY_FRAME]));
}

// In the frame's own axes.
static void frame_angular_velocity(const bike_record *b, float out[3]) {
  dVector3 local;
  const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
  dBodyVectorFromWorld(b->bodies[BODY_FRAME], w[0], w[1], w[2], local);
  body_vector(out, local);
}

// X the horizontal perpendicular of the velocity (to the right), Y up, Z
// minus the velocity; at rest Z = (0, 0, 1).
static void velocity_axes(const bike_record *b, float axes[9]) {
  float v[3];
  body_vector(v, dBodyGetLinearVel(b->bodies[BODY_FRAME]));
  float z[3] = {-v[0], 0, -v[2]};
  static const float rest[3] = {0, 0, 1};
  normalise3(z, rest);
  float y[3] = {0, 1, 0}, x[3];
  cross3(x, y, z);
  copy3(axes, x);
  copy3(axes + 3, y);
  copy3(axes + 6, z);
}

// The bike's rectangle: 4 ft wide, 4 ft behind and one second of travel ahead.
static void bike_rectangle(const bike_record *b, const float axes[9], float v, float out[4][3]) {
  float c[3];
  frame_position(b, c);
  c[1] = 0;
  rectangle_corners(out, c, axes, -2, -4 - v, 2, 4);
}

// The distance from the frame to the rectangle's farthest corner.
static float rectangle_reach(float v) { return std::sqrt(4 + (4 + v) * (4 + v)); }

static bool segments_cross(const float *a, const float *b, const float *c, const float *d) {
  return xz_points_straddle_line(a, b, c, d) && xz_points_straddle_line(c, d, a, b);
}

// Any edge of one crossing any edge of the other.
static bool rectangles_meet(const float r[4][3], const float s[4][3]) {
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++)
      if (segments_cross(r[i], r[(i + 1) % 4], s[k], s[(k + 1) % 4]))
        return true;
  return false;
}

void rectangle_corners(float out[4][3], const float centre[3], const float axes[9], float a, float b,
                       float c, float d) {
  const float st[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 3; i++)
      out[k][i] = centre[i] + axes[i] * st[k][0] + axes[6 + i] * st[k][1];
}

float turn_radius_to_point(const bike_record *b, const float P[3], float c, const float axes[9]) {
  float F[3], d[3];
  frame_position(b, F);
  sub3(d, P, F);
  float x = dot3(d, axes), y = -dot3(d, axes + 6);
  if (y <= 0)
    return x >= 0 ? BEHIND_TURN_RADIUS : -BEHIND_TURN_RADIUS;
  float ux = x - c, uy = y, len = std::sqrt(ux * ux + uy * uy);
  float qx = c, qy = 0;
  if (len > 0) {
    qx += std::fabs(c) * ux / len;
    qy += std::fabs(c) * uy / len;
  }
  float px = x + 2 * (x - qx), py = y + 2 * (y - qy);
  if (std::fabs(px) < 1e-6f)
    px = px < 0 ? -1e-6f : 1e-6f;
  float r = (px * px + py * py) / (2 * px);
  return std::isfinite(r) ? r : (px < 0 ? -FLAT_TURN_RADIUS : FLAT_TURN_RADIUS);
}

float autopilot_avoidance_factor(bike_record *b, float r, const float axes[9], float v, float Vt,
                                 const bike_record *other) {
  float t = (race_state.current_tick - race_state.start_tick) / (float)RACE_TICKS_PER_SECOND;
  if (t > 100)
    t = 100;
  float k = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
  float F[3], O[3], d[3];
  frame_position(b, F);
  frame_position(other, O);
  sub3(d, O, F);
  float D = std::sqrt(dot3(d, d));
  // From the centre of our turn to the other bike.
  float centre[3], h[3], w[3];
  madd3(centre, F, axes, r);
  sub3(h, O, centre);
  body_vector(w, dBodyGetLinearVel(other->bodies[BODY_FRAME]));
  float hh = dot3(h, h);
  if (hh > 0)
    madd3(w, w, h, -dot3(w, h) / hh);
  float u = dot3(w, axes + 6) < 0 ? std::sqrt(dot3(w, w)) : 0;
  float R = 12 + 8 * k;
  if (D < R)
    return std::fmin(Vt, (1 - k / 4) * u);
  if (u < Vt) {
    float q = (v - u) / AVOID_DECELERATION;
    float x = v * q - 0.5f * AVOID_DECELERATION * q * q - (q * u + D);
    if (x > -R) {
      float f = clampf((x + R) / 3, 0, 1);
      Vt += (u - Vt) * f;
      // Slowed by traffic: this run says nothing about the lines.
      for (int32_t &id : b->picked_lines)
        id = 0;
    }
  }
  return Vt;
}

void autopilot_throttle_brake(bike_record *b, float v, float V) {
  bool crashed = b->crash_timer != 0;
  if (b->rear_contact.depth <= 0) {
    b->front_brake_input = b->rear_brake_input = 0;
    b->clutch_input = 1;
    float w[3];
    frame_angular_velocity(b, w);
    float yf = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
    float yr = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
    if ((yr <= yf || w[0] >= 0) && w[0] >= -PI / 4) {
      b->throttle_input = 0;
      if (yr + 1 < yf && w[0] >= -PI / 8) {
        b->clutch_input = 0;
        b->rear_brake_input = 1; // tips the nose down
      } else {
        b->clutch_input = 1.0f / 8;
      }
    } else {
      b->throttle_input = crashed ? 0 : 1;
      b->clutch_input = 1.0f / 8;
    }
    return;
  }
  float throttle = 0, brake = 0;
  if (v < V - 1)
    throttle = 1;
  else if (v < V)
    throttle = V - v;
  else
    brake = clampf(v - V, 0, 1);
  b->throttle_input = crashed ? 0 : throttle;
  b->front_brake_input = b->rear_brake_input = brake;
  // In first gear the clutch takes up over the 1000 rpm below the downshift point.
  b->clutch_input =
      b->gear > 0 ? 1 : clampf((bike_get_rpm(b) - (b->info.downshift_rpm - 1000)) / 1000, 0, 1);
}

// The lean the ground allows at a place: the slope across the frame and the
// grip of the tile there. Returns true when a was narrowed.
static bool clamp_lean_to_ground(const bike_record *b, const terrain *t, float x, float z, float rho,
                                 float *a) {
  float n[3];
  terrain_normal_at(t, x, z, n);
  dVector3 local;
  dBodyVectorFromWorld(b->bodies[BODY_FRAME], n[0], n[1], n[2], local);
  float sigma = std::atan2((float)local[0], (float)local[1]);
  int tile = terrain_tile_at(t, x, z);
  float mu = tile >= 0 && tile < TILE_TYPES_MAX ? t->friction_coef[tile][0] : 1;
  float psi = std::fmin(std::atan(mu), MAX_LEAN_WINDOW);
  float lo = rho - sigma - psi, hi = rho - sigma + psi, was = *a;
  *a = clampf(*a, lo, hi);
  return *a != was;
}

void autopilot_drive(bike_record *b) {
  const int now = race_state.current_tick;
  if (now - b->robot_last_advance > STALL_TICKS) {
    b->robot_recovery = 3;
    return;
  }
  b->dab_input = 0;
  const int n = b->robot_line.count;
  if (n < 1)
    return;
  dBodyID frame = b->bodies[BODY_FRAME];
  float F[3], V[3], omega[3];
  frame_position(b, F);
  body_vector(V, dBodyGetLinearVel(frame));
  frame_angular_velocity(b, omega);
  const float v = std::sqrt(dot3(V, V)), rho = body_roll_angle(frame);

  float p = autopilot_line_progress(b);
  int i = (int)p;
  float si = std::fabs(line_at(b, i).speed), sn = std::fabs(line_at(b, i + 1).speed);
  float Vt = si + (sn - si) * (p - (float)i);

  // The first stretch recorded airborne within 20 points.
  int j = -1;
  int last = (i + 20 < n ? i + 20 : n) - 1;
  for (int k = i; k <= last && k + 1 < n; k++)
    if (line_at(b, k).speed < 0 && line_at(b, k + 1).speed < 0) {
      j = k;
      break;
    }
  float Tj = NO_JUMP_SECONDS;
  if (j >= 0 && v > 0) {
    float P[3], d[3];
    point_of(line_at(b, i), P);
    sub3(d, P, F);
    Tj = (float)(j - i) * LINE_POINT_SECONDS + std::sqrt(dot3(d, d)) / v;
  }

  float load = (b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1]) /
               (GRAVITY * b->total_mass);
  float g = std::fmax(1.0f, load - 1);
  if (!std::isfinite(g))
    g = 1;
  float lambda = PI / g;
  float tan_rho = std::tan(rho);
  float r = tan_rho != 0 ? -v * v / (GRAVITY * g * tan_rho) : (rho >= 0 ? -FLAT_TURN_RADIUS : FLAT_TURN_RADIUS);
  r = clampf(r, -FLAT_TURN_RADIUS, FLAT_TURN_RADIUS);

  float axes[9];
  velocity_axes(b, axes);
  float own[4][3];
  bike_rectangle(b, axes, v, own);
  const bike_record *ahead = nullptr;
  float nearest = 0;
  for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
    const bike_record *o = rider_slots.slot[s].bike;
    if (!o || o == b)
      continue;
    float oaxes[9], ov[3], rect[4][3], O[3], d[3];
    body_vector(ov, dBodyGetLinearVel(o->bodies[BODY_FRAME]));
    float w = std::sqrt(dot3(ov, ov));
    frame_position(o, O);
    sub3(d, O, F);
    // Rectangles whose circles are apart cannot meet.
    float reach = rectangle_reach(v) + rectangle_reach(w);
    if (d[0] * d[0] + d[2] * d[2] > reach * reach)
      continue;
    velocity_axes(o, oaxes);
    bike_rectangle(o, oaxes, w, rect);
    if (!rectangles_meet(own, rect))
      continue;
    // Ahead along both headings (Z is minus the heading).
    if (-(d[0] * (axes[6] + oaxes[6]) + d[2] * (axes[8] + oaxes[8])) <= 0)
      continue;
    float h = d[0] * d[0] + d[2] * d[2];
    if (!ahead || h < nearest) {
      ahead = o;
      nearest = h;
    }
  }
  if (ahead)
    Vt = autopilot_avoidance_factor(b, r, axes, v, Vt, ahead);

  float gain = 4, T[3];
  int straight = 0;
  if (b->gates_crossed == 0) {
    line_between(b, p + 4, T);
  } else {
    for (int k = i + 1; k <= i + 6 && k < n; k++) {
      float P[3], d[3];
      point_of(line_at(b, k), P);
      sub3(d, P, F);
      float along = -dot3(d, axes + 6), side = std::fabs(dot3(d, axes));
      if (!(along > 0) || side > along / 8)
        break;
      straight++;
    }
    float f = clampf((20.0f - (float)straight) / 17, 0, 1);
    gain = 4 * f;
    lambda *= f;
    if (Tj >= 2) {
      line_between(b, straight > 4 && std::fabs(rho) < PI / 8 ? p + 3 : p + 2, T);
    } else {
      // Near a jump: aim along the jump's own direction from where the bike is.
      float k = clampf((2 - Tj) * 2, 0, 1), A[3], B[3], J[3];
      point_of(line_at(b, i + 3), A);
      point_of(line_at(b, j + 3), B);
      point_of(line_at(b, j), J);
      for (int c = 0; c < 3; c++)
        T[c] = A[c] + k * (F[c] + (B[c] - J[c]) - A[c]);
    }
  }

  float RT = turn_radius_to_point(b, T, r, axes);
  float a = std::atan((-v * v / RT) / (GRAVITY * g));

  const terrain *ter = terrain_instance();
  if (ter && ter->heights && ter->tilemap) {
    bool limited = false;
    for (int k = i + 4; k >= i; k--) {
      const line_point &q = line_at(b, k);
      limited |= clamp_lean_to_ground(b, ter, q.x, q.z, rho, &a);
    }
    float W[3], Wv[3];
    body_vector(W, dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]));
    body_vector(Wv, dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]));
    madd3(W, W, Wv, 0.25f);
    limited |= clamp_lean_to_ground(b, ter, W[0], W[2], rho, &a);
    if (limited) {
      Vt = std::fmin(Vt, std::sqrt(std::tan(std::fabs(a)) * g * std::fabs(RT) * GRAVITY));
      b->robot_lean_limit_tick = now;
    }
  }

  float tau = 1, w = 0;
  if (b->front_contact.depth >= 0) {
    const float *pv = b->front_contact.point_velocity;
    w = std::sqrt(dot3(pv, pv));
    tau = clampf((16 - w) / 16, 0, 1);
  }
  if (v < LEAN_START_SPEED) {
    a = 0;
    tau = 1;
  } else if (v < 10) {
    float k = (v - LEAN_START_SPEED) * 0.4f;
    a *= k;
    tau = 1 - (1 - tau) * k;
  }
  if (Tj < 3) {
    float k = clampf((3 - Tj) / 2, 0, 1);
    tau += (1 - tau) * k;
    Vt += (std::fmax(v, si + 2) - Vt) * k;
    float most = PI / 2 - 1.3744469f * k; // down to pi/16 right before a jump
    a = clampf(a, -most, most);
    lambda += (PI / 8 - lambda) * clampf((3 - Tj) / 3, 0, 1);
  }

  float e = (a - rho) * gain;
  if ((rho >= 0 && e < 0) || (rho < 0 && e >= 0))
    lambda *= 2;
  e = clampf(e, -lambda, lambda);

  float c = clampf(e - omega[2], -1.0f / 8, 1.0f / 8);
  float steer = bike_steering_servo(b, bike_get_steering_angle(b));
  if (b->front_contact.depth > 0) {
    float d = 4 * (omega[2] - e + c), k = clampf((4 - w) / 4, 0, 1);
    steer += (d - steer) * k;
  }
  b->steer_input = clampf(steer, -1, 1);

  autopilot_throttle_brake(b, v, Vt);
  float q = tau * b->throttle_input, prev = b->robot_previous_throttle;
  float throttle = now - b->robot_lean_limit_tick >= LEAN_LIMIT_HOLD_TICKS
                       ? clampf(q, prev - THROTTLE_STEP, 1)
                       : clampf(q, 0, prev + THROTTLE_STEP);
  b->robot_previous_throttle = throttle;
  b->throttle_input = b->crash_timer != 0 ? 0 : throttle;
}
