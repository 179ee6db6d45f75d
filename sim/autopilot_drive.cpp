#include "sim/autopilot_drive.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_bodies.h"
#include "sim/drivetrain.h"
#include "sim/steering.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "sim/bike_command.h"
#include "sim/robot_line.h"
#include "track/terrain.h"

constexpr float LINE_POINT_SECONDS = 0.25f;    // line points are recorded 32 ticks apart
constexpr int STALL_TICKS = 3 * RACE_TICKS_PER_SECOND; // no progress this long: recovery
constexpr float NO_JUMP_SECONDS = 1000000;
constexpr float FLAT_TURN_RADIUS = 1000000;    // ft: an upright bike or a straight line
constexpr float BEHIND_TURN_RADIUS = 10;       // ft: the tightest turn, toward a point behind
constexpr float MAX_LEAN_WINDOW = 1.1780972f;  // 3 pi / 8: the most the ground lets it lean
constexpr int LEAN_LIMIT_HOLD_TICKS = 16;      // 0.125 s after a speed limit by lean
constexpr float THROTTLE_STEP = 1.0f / 32;     // throttle change per tick
constexpr float LEAN_START_SPEED = 7.5f;       // ft/s: no lean below (and a foot down), full lean from 10
constexpr float AVOID_DECELERATION = 5;        // ft/s^2 a robot plans to brake at for traffic
constexpr float TANGLED_DISTANCE = 3;          // ft between two frames: the bikes are caught in each other

// The driving step by step: what it looks ahead at on the own line.
constexpr int JUMP_LOOK_AHEAD_POINTS = 20;     // 5 s of line: how far ahead a jump is looked for
constexpr float MIN_TURN_LOAD = 1;             // g: the least sideways load a turn is planned with
constexpr float START_AIM_POINTS = 4;          // before the first gate: aim 1 s down the line
constexpr float STRAIGHT_AIM_POINTS = 3;       // on a straight, upright: aim 0.75 s ahead
constexpr float TURN_AIM_POINTS = 2;           // otherwise 0.5 s ahead
constexpr int STRAIGHT_AIM_MIN_POINTS = 4;     // more straight points than this is a straight
constexpr float STRAIGHT_AIM_ROLL = PI / 8;    // rad: leaning more than this is still turning
constexpr int STRAIGHT_LOOK_POINTS = 6;        // how far the straight ahead is measured
constexpr float STRAIGHT_SIDE_SLOPE = 8;       // a point more than 1/8 of its distance aside ends it
// The lean gain falls from full at 3 straight points to 14/17 at 6: the
// longer the straight, the calmer the lean.
constexpr float LEAN_GAIN = 4;                 // 1/s: lean error into lean rate
constexpr float STRAIGHT_GAIN_POINTS = 20;     // points: (20 - straight) / 17, at most 1
constexpr float STRAIGHT_GAIN_SPAN = 17;       // points
constexpr float JUMP_AIM_SECONDS = 2;          // nearer a jump than this, aim along its direction
constexpr int JUMP_AIM_POINTS = 3;             // aim this far past the jump's start (and past here)
constexpr float JUMP_AIM_RATE = 2;             // 1/s: the jump's direction takes over in 1/2 s
constexpr int GROUND_LEAN_POINTS = 4;          // the ground's grip is checked 1 s down the line
constexpr float GROUND_LEAN_AHEAD_SECONDS = 0.25f; // and where the front wheel is in 1/4 s
constexpr float FRONT_SLIP_SPEED = 16;         // ft/s of front contact slip at which the throttle is off
constexpr float LEAN_FULL_SPEED = 10;          // ft/s: full lean from here
constexpr float LEAN_RAMP_PER_SPEED = 0.4f;    // s/ft: 1 / (10 - 7.5), lean from 7.5 to 10 ft/s
constexpr float JUMP_SETUP_SECONDS = 3;        // nearer a jump than this, the bike is set up for it
constexpr float JUMP_SETUP_SPAN = 2;           // s over which the set-up is blended in
constexpr float JUMP_SPEED_MARGIN = 2;         // ft/s over the line speed a jump is taken at, at least
constexpr float JUMP_LEAN_SPAN = 1.3744469f;   // 7 pi / 16 rad: the lean limit falls from pi/2 to pi/16
constexpr float JUMP_LEAN_RATE = PI / 8;       // rad/s the lean rate eases to before a jump
constexpr float STEER_RATE_LIMIT = 1.0f / 8;   // rad/s of lean rate error the steering corrects at once
constexpr float STEER_RATE_GAIN = 4;           // steering input per rad/s of rate error, slow wheel
constexpr float STEER_GRIP_SPEED = 4;          // ft/s of front slip above which the servo alone steers

// The own line at fractional index p, between the two points around it.
static void line_between(const bike_record *b, float p, float out[3]) {
  int k = (int)std::floor(p);
  float f = p - (float)k;
  const line_point &a = robot_line_point(b, k), &c = robot_line_point(b, k + 1);
  out[0] = a.x + (c.x - a.x) * f;
  out[1] = a.y + (c.y - a.y) * f;
  out[2] = a.z + (c.z - a.z) * f;
}

static void point_of(const line_point &p, float out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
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
  bike_frame_position(b, c);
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
  bike_frame_position(b, F);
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
  bike_frame_position(b, F);
  bike_frame_position(other, O);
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

void autopilot_throttle_brake(const bike_record *b, float v, float V, bike_command *c) {
  // The driving reads its throttle back, so a crashed rider's is 0 here already.
  bool crashed = b->crash_timer != 0;
  if (b->rear_contact.depth <= 0) {
    c->front_brake = c->rear_brake = 0;
    c->clutch = 1;
    float w[3];
    body_local_angular_velocity(b->bodies[BODY_FRAME], w);
    float yf = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
    float yr = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
    if ((yr <= yf || w[0] >= 0) && w[0] >= -PI / 4) {
      c->throttle = 0;
      if (yr + 1 < yf && w[0] >= -PI / 8) {
        c->clutch = 0;
        c->rear_brake = 1; // tips the nose down
      } else {
        c->clutch = 1.0f / 8;
      }
    } else {
      c->throttle = crashed ? 0 : 1;
      c->clutch = 1.0f / 8;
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
  c->throttle = crashed ? 0 : throttle;
  c->front_brake = c->rear_brake = brake;
  // In first gear the clutch takes up over the 1000 rpm below the downshift point.
  c->clutch =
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

// What one tick of driving knows of the bike and its line, filled step by step.
struct drive_step {
  float position[3], omega[3]; // frame, ft; angular velocity in the frame's axes, rad/s
  float speed, roll;           // ft/s, rad
  float progress;              // along the own line
  int at;                      // the line point just behind the bike
  float line_speed;            // ft/s recorded at `at`
  float target_speed;          // ft/s
  int jump;                    // first airborne stretch ahead, -1 none
  float jump_seconds;          // until the jump
  float turn_g;                // sideways load a turn is planned with
  float lean_rate;             // rad/s: the most the lean error may ask for
  float turn_radius;           // ft, of the present lean (negative: to the left)
  float axes[9];               // velocity_axes
  float gain;                  // 1/s: LEAN_GAIN scaled by the straight ahead
  float aim[3];                // the point steered at
  float aim_radius;            // ft, of the turn through the aim point
  float lean;                  // rad wanted
  float throttle_share;        // 0..1 of the throttle the front slip allows
  float front_slip;            // ft/s
};

static void measure_motion(const bike_record *b, drive_step *d) {
  dBodyID frame = b->bodies[BODY_FRAME];
  float V[3];
  bike_frame_position(b, d->position);
  body_vector(V, dBodyGetLinearVel(frame));
  body_local_angular_velocity(b->bodies[BODY_FRAME], d->omega);
  d->speed = std::sqrt(dot3(V, V));
  d->roll = body_roll_angle(frame);
}

// The speed recorded where the bike is along its line.
static void follow_line_speed(const bike_record *b, drive_step *d) {
  d->progress = autopilot_line_progress(b);
  d->at = (int)d->progress;
  float here = std::fabs(robot_line_point(b, d->at).speed);
  float next = std::fabs(robot_line_point(b, d->at + 1).speed);
  d->line_speed = here;
  d->target_speed = here + (next - here) * (d->progress - (float)d->at);
}

// The first stretch recorded airborne within the look-ahead, and the time to it.
static void find_jump(const bike_record *b, drive_step *d) {
  const int n = b->robot_line.count, i = d->at;
  d->jump = -1;
  int last = (i + JUMP_LOOK_AHEAD_POINTS < n ? i + JUMP_LOOK_AHEAD_POINTS : n) - 1;
  for (int k = i; k <= last && k + 1 < n; k++)
    if (robot_line_point(b, k).speed < 0 && robot_line_point(b, k + 1).speed < 0) {
      d->jump = k;
      break;
    }
  d->jump_seconds = NO_JUMP_SECONDS;
  if (d->jump >= 0 && d->speed > 0) {
    float P[3], to[3];
    point_of(robot_line_point(b, i), P);
    sub3(to, P, d->position);
    d->jump_seconds = (float)(d->jump - i) * LINE_POINT_SECONDS + std::sqrt(dot3(to, to)) / d->speed;
  }
}

// The load on the wheels sets how hard the bike may turn, and the present
// lean gives the radius it turns on now.
static void measure_turn(const bike_record *b, drive_step *d) {
  float load = (b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1]) /
               (GRAVITY * b->total_mass);
  float g = std::fmax(MIN_TURN_LOAD, load - 1);
  if (!std::isfinite(g))
    g = MIN_TURN_LOAD;
  d->turn_g = g;
  d->lean_rate = PI / g;
  float v = d->speed, tan_roll = std::tan(d->roll);
  float r = tan_roll != 0 ? -v * v / (GRAVITY * g * tan_roll)
                          : (d->roll >= 0 ? -FLAT_TURN_RADIUS : FLAT_TURN_RADIUS);
  d->turn_radius = clampf(r, -FLAT_TURN_RADIUS, FLAT_TURN_RADIUS);
}

// The nearest bike ahead whose rectangle meets ours, or none; its squared
// horizontal distance goes to `nearest`.
static const bike_record *bike_ahead(bike_record *b, drive_step *d, float *nearest) {
  velocity_axes(b, d->axes);
  const float v = d->speed;
  float mine[4][3];
  bike_rectangle(b, d->axes, v, mine);
  const bike_record *ahead = nullptr;
  for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
    const bike_record *o = rider_slots.slot[s].bike;
    if (!o || o == b)
      continue;
    float oaxes[9], ov[3], rect[4][3], O[3], to[3];
    body_vector(ov, dBodyGetLinearVel(o->bodies[BODY_FRAME]));
    float w = std::sqrt(dot3(ov, ov));
    bike_frame_position(o, O);
    sub3(to, O, d->position);
    // Rectangles whose circles are apart cannot meet.
    float reach = rectangle_reach(v) + rectangle_reach(w);
    if (to[0] * to[0] + to[2] * to[2] > reach * reach)
      continue;
    velocity_axes(o, oaxes);
    bike_rectangle(o, oaxes, w, rect);
    if (!rectangles_meet(mine, rect))
      continue;
    // Ahead along both headings (Z is minus the heading).
    if (-(to[0] * (d->axes[6] + oaxes[6]) + to[2] * (d->axes[8] + oaxes[8])) <= 0)
      continue;
    float h = to[0] * to[0] + to[2] * to[2];
    if (!ahead || h < *nearest) {
      ahead = o;
      *nearest = h;
    }
  }
  return ahead;
}

// The nearest bike ahead slows us to its pace.
static void slow_for_traffic(bike_record *b, drive_step *d) {
  float nearest;
  if (const bike_record *ahead = bike_ahead(b, d, &nearest))
    d->target_speed = autopilot_avoidance_factor(b, d->turn_radius, d->axes, d->speed, d->target_speed, ahead);
}

float autopilot_traffic_speed(bike_record *b, float target_speed) {
  drive_step d;
  measure_motion(b, &d);
  measure_turn(b, &d);
  float nearest;
  const bike_record *ahead = bike_ahead(b, &d, &nearest);
  // Caught in the bike ahead, braking would only hold it back.
  if (!ahead || nearest < TANGLED_DISTANCE * TANGLED_DISTANCE)
    return target_speed;
  return autopilot_avoidance_factor(b, d.turn_radius, d.axes, d.speed, target_speed, ahead);
}

// Straight line points ahead, each within 1/8 of its distance of the heading.
static int straight_points_ahead(const bike_record *b, const drive_step *d) {
  const int n = b->robot_line.count;
  int straight = 0;
  for (int k = d->at + 1; k <= d->at + STRAIGHT_LOOK_POINTS && k < n; k++) {
    float P[3], to[3];
    point_of(robot_line_point(b, k), P);
    sub3(to, P, d->position);
    float along = -dot3(to, d->axes + 6), side = std::fabs(dot3(to, d->axes));
    if (!(along > 0) || side > along / STRAIGHT_SIDE_SLOPE)
      break;
    straight++;
  }
  return straight;
}

// The point steered at: down the line, nearer on a turn than on a straight,
// and near a jump along the jump's own direction from where the bike is.
static void choose_aim(const bike_record *b, drive_step *d) {
  d->gain = LEAN_GAIN;
  if (b->gates_crossed == 0) {
    line_between(b, d->progress + START_AIM_POINTS, d->aim);
    return;
  }
  int straight = straight_points_ahead(b, d);
  float f = clampf((STRAIGHT_GAIN_POINTS - (float)straight) / STRAIGHT_GAIN_SPAN, 0, 1);
  d->gain = LEAN_GAIN * f;
  d->lean_rate *= f;
  if (d->jump_seconds >= JUMP_AIM_SECONDS) {
    bool on_straight = straight > STRAIGHT_AIM_MIN_POINTS && std::fabs(d->roll) < STRAIGHT_AIM_ROLL;
    line_between(b, on_straight ? d->progress + STRAIGHT_AIM_POINTS : d->progress + TURN_AIM_POINTS, d->aim);
    return;
  }
  float k = clampf((JUMP_AIM_SECONDS - d->jump_seconds) * JUMP_AIM_RATE, 0, 1), A[3], B[3], J[3];
  point_of(robot_line_point(b, d->at + JUMP_AIM_POINTS), A);
  point_of(robot_line_point(b, d->jump + JUMP_AIM_POINTS), B);
  point_of(robot_line_point(b, d->jump), J);
  for (int c = 0; c < 3; c++)
    d->aim[c] = A[c] + k * (d->position[c] + (B[c] - J[c]) - A[c]);
}

// The lean that turns through the aim point, narrowed to what the ground
// along the next stretch (and under the front wheel soon) allows; a narrowed
// lean also caps the speed.
static void lean_for_aim(bike_record *b, drive_step *d) {
  const float v = d->speed;
  d->aim_radius = turn_radius_to_point(b, d->aim, d->turn_radius, d->axes);
  d->lean = std::atan((-v * v / d->aim_radius) / (GRAVITY * d->turn_g));
  const terrain *ter = terrain_instance();
  if (!ter || !ter->heights || !ter->tilemap)
    return;
  bool limited = false;
  for (int k = d->at + GROUND_LEAN_POINTS; k >= d->at; k--) {
    const line_point &q = robot_line_point(b, k);
    limited |= clamp_lean_to_ground(b, ter, q.x, q.z, d->roll, &d->lean);
  }
  float W[3], Wv[3];
  body_vector(W, dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]));
  body_vector(Wv, dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]));
  madd3(W, W, Wv, GROUND_LEAN_AHEAD_SECONDS);
  limited |= clamp_lean_to_ground(b, ter, W[0], W[2], d->roll, &d->lean);
  if (limited) {
    d->target_speed = std::fmin(d->target_speed, std::sqrt(std::tan(std::fabs(d->lean)) * d->turn_g *
                                                           std::fabs(d->aim_radius) * GRAVITY));
    b->robot_lean_limit_tick = race_state.current_tick;
  }
}

// A slipping front wheel takes throttle away; slow, the bike stays upright.
static void slow_speed_and_slip(const bike_record *b, drive_step *d) {
  d->throttle_share = 1;
  d->front_slip = 0;
  if (b->front_contact.depth >= 0) {
    const float *pv = b->front_contact.point_velocity;
    d->front_slip = std::sqrt(dot3(pv, pv));
    d->throttle_share = clampf((FRONT_SLIP_SPEED - d->front_slip) / FRONT_SLIP_SPEED, 0, 1);
  }
  const float v = d->speed;
  if (v < LEAN_START_SPEED) {
    d->lean = 0;
    d->throttle_share = 1;
  } else if (v < LEAN_FULL_SPEED) {
    float k = (v - LEAN_START_SPEED) * LEAN_RAMP_PER_SPEED;
    d->lean *= k;
    d->throttle_share = 1 - (1 - d->throttle_share) * k;
  }
}

// Before a jump: full throttle share, at least the line's speed, the bike
// brought upright and its lean rate eased.
static void set_up_for_jump(drive_step *d) {
  if (!(d->jump_seconds < JUMP_SETUP_SECONDS))
    return;
  float k = clampf((JUMP_SETUP_SECONDS - d->jump_seconds) / JUMP_SETUP_SPAN, 0, 1);
  d->throttle_share += (1 - d->throttle_share) * k;
  d->target_speed += (std::fmax(d->speed, d->line_speed + JUMP_SPEED_MARGIN) - d->target_speed) * k;
  float most = PI / 2 - JUMP_LEAN_SPAN * k; // down to pi/16 right before a jump
  d->lean = clampf(d->lean, -most, most);
  d->lean_rate += (JUMP_LEAN_RATE - d->lean_rate) *
                  clampf((JUMP_SETUP_SECONDS - d->jump_seconds) / JUMP_SETUP_SECONDS, 0, 1);
}

// The lean error as a lean rate, turned into steering: the servo holds the
// bars, and a front wheel with grip steers into the rate error.
static float steer_to_lean(const bike_record *b, drive_step *d) {
  float e = (d->lean - d->roll) * d->gain;
  float rate = d->lean_rate;
  if ((d->roll >= 0 && e < 0) || (d->roll < 0 && e >= 0))
    rate *= 2; // lifting the bike out of a lean may go twice as fast
  e = clampf(e, -rate, rate);
  float c = clampf(e - d->omega[2], -STEER_RATE_LIMIT, STEER_RATE_LIMIT);
  float steer = bike_steering_servo(b, bike_get_steering_angle(b));
  if (b->front_contact.depth > 0) {
    float want = STEER_RATE_GAIN * (d->omega[2] - e + c),
          k = clampf((STEER_GRIP_SPEED - d->front_slip) / STEER_GRIP_SPEED, 0, 1);
    steer += (want - steer) * k;
  }
  return clampf(steer, -1, 1);
}

// The throttle follows the target speed within the slip share, changing by
// at most one step a tick: only down while a lean limit holds, only up after.
static void smooth_throttle(bike_record *b, const drive_step *d, bike_command *c) {
  float wanted = d->throttle_share * c->throttle, prev = b->robot_previous_throttle;
  float throttle = race_state.current_tick - b->robot_lean_limit_tick >= LEAN_LIMIT_HOLD_TICKS
                       ? clampf(wanted, prev - THROTTLE_STEP, 1)
                       : clampf(wanted, 0, prev + THROTTLE_STEP);
  b->robot_previous_throttle = throttle;
  c->throttle = throttle;
}

int autopilot_drive(bike_record *b, bike_command *c) {
  if (race_state.current_tick - b->robot_last_advance > STALL_TICKS) {
    b->robot_recovery = 3;
    return 0;
  }
  c->dab_input = 0;
  if (b->robot_line.count < 1)
    return 1;
  drive_step d;
  measure_motion(b, &d);
  follow_line_speed(b, &d);
  find_jump(b, &d);
  measure_turn(b, &d);
  slow_for_traffic(b, &d);
  choose_aim(b, &d);
  lean_for_aim(b, &d);
  slow_speed_and_slip(b, &d);
  set_up_for_jump(&d);
  // Upright at walking pace the bars cannot hold the bike, least of all
  // stopped behind a fallen bike in the whoops: the foot goes down, as in
  // the recovery.
  if (d.speed < LEAN_START_SPEED) {
    c->dab_input = 1;
    c->dab_while_crashed = 0;
  }
  c->steer = steer_to_lean(b, &d);
  autopilot_throttle_brake(b, d.speed, d.target_speed, c);
  smooth_throttle(b, &d, c);
  return 1;
}
