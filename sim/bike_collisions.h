// Contacts of a bike with its surroundings: the terrain, the statues and
// other bikes, and the crashes and protection timers hard hits start.
#pragma once
#include "sim/bike.h"

// Rewrites the instance's spheres in world space from its cached source:
// rotation (row-major 3x3) times the local centre plus the position.
void shape_to_world(shape_instance *s, const float position[3], const float rotation[9]);
// A body's pose in the form the shapes use.
void body_pose(dBodyID body, float position[3], float rotation[9]);

// Every sphere of the shape against the terrain; with a body, each touching
// sphere makes a one-step contact joint with the sphere's friction.
int contact_shape_terrain(shape_instance *s, dBodyID body, const float position[3],
                          const float rotation[9]);

// Wheels, then the frame, fork, swing-arm and rider shapes against the
// current terrain, with the rider's crash and the stopped flag. Non-zero when
// anything touches.
int bike_collide_terrain(bike_record *bike);

// What a sphere contact found: the same fields, in the same order, as the
// tail of a wheel_contact from its point on.
struct sphere_contact {
  float point[3];
  float point_velocity[3]; // of the first sphere's body there
  float normal[3];         // from the first sphere to the second
  float depth;
  dJointFeedback feedback;
};

// How a touch is answered.
enum contact_mode {
  CONTACT_DETECT = -1, // report only
  CONTACT_JOINT = 0,   // a one-step contact joint
  CONTACT_PENALTY = 1, // equal and opposite clamped forces
};

// Part bits of the collision masks.
enum bike_part_bit {
  PART_FRAME = 1,
  PART_FRONT_WHEEL = 2,
  PART_REAR_WHEEL = 4,
  PART_FORK_UPPER = 8,
  PART_FORK_LOWER = 16,
  PART_SWINGARM = 32,
  PART_RIDER = 64,
};

// 1 when the spheres overlap. Bodies may be null; with neither nothing is
// made. The joint pushes body b along the normal and body a against it.
int contact_spheres(const sphere *a, dBodyID body_a, const sphere *b, dBodyID body_b, int mode,
                    sphere_contact *out);
// Every sphere of a against every sphere of b, after a bounding-radius test.
int contact_shapes(shape_instance *a, dBodyID body_a, const float position_a[3],
                   const float rotation_a[9], shape_instance *b, dBodyID body_b,
                   const float position_b[3], const float rotation_b[9], int mode);
// The tyre against every sphere of the shape. When the wheel has no terrain
// contact this tick, the deepest touch goes into its record, its normal
// pointing from the tyre towards the obstacle.
int contact_shape_wheel(shape_instance *s, dBodyID body, const float position[3],
                        const float rotation[9], wheel_contact *wc, int mode);

// Both wheels and every part shape of the bike against one shape; the part
// mask of the bike. front_exempt: the front wheel and the fork only detect.
int bike_collide_shape(bike_record *bike, shape_instance *s, dBodyID body,
                       const float position[3], const float rotation[9], int mode,
                       int front_exempt);
// The same with contact joints, and the rider's crash on a hard hit.
int bike_collide_object(bike_record *bike, shape_instance *s, dBodyID body,
                        const float position[3], const float rotation[9]);
// The terrain, then the statues within 6 ft of the frame (through the
// statue grid), each touched statue stamped with the current tick.
void bike_collide_track(bike_record *bike);
// Statue spheres one bike meets in a tick at most, past the statues' bounding
// spheres, so that statues stacked in one place cost a bounded time.
constexpr int STATUE_SPHERES_PER_TICK = 1024;
// Statue spheres the last bike_collide_track tested (tests, benchmarks).
extern int statue_spheres_tested;
// For bikes driven by received states: nothing to do.
void bike_pre_collide_hook(bike_record *bike);
// One pair of bikes: every part shape of A against B, then the head-on and
// side-hit rules of the protection timer. Returns B's part mask. Online, A's
// rear wheel, frame, swing-arm and rider only detect B's front end.
int bikes_collide(bike_record *a, bike_record *b, int online);

// ft: bounds closer than this are left to the part tests, whose own rounding
// they must never overrule.
constexpr float BIKE_REACH_MARGIN = 1.0f / 16;
// Where a bike stands and how far from its frame's origin any of its parts
// can touch anything; bikes whose bounds are apart cannot touch, so none of
// the 7 x 7 part tests of the pair could find anything.
struct bike_bounds {
  double frame[3];
  float reach;
};
void bike_bounds_of(const bike_record *bike, bike_bounds *out);
int bike_bounds_meet(const bike_bounds *a, const bike_bounds *b);
// bikes_collide without the bounds test, for callers that made it.
int bikes_collide_parts(bike_record *a, bike_record *b, int online);

// A shape at a pose whose spheres are put there on first need, once: a part
// meets many others at the same pose in a pass.
struct posed_shape {
  shape_instance *shape;
  dBodyID body;
  const float *position, *rotation;
  bool placed;
};
// Every part shape of a bike (by body) at its body's pose, for one pass of
// pair tests: the bodies stand still until the world step.
struct bike_part_poses {
  float position[BIKE_BODIES][3], rotation[BIKE_BODIES][9];
  posed_shape part[BIKE_BODIES];
};
void bike_part_poses_take(const bike_record *bike, bike_part_poses *out);
// bikes_collide_parts with the poses of both bikes taken for the pass.
int bikes_collide_posed(bike_record *a, bike_part_poses *pa, bike_record *b, bike_part_poses *pb,
                        int online);
// Forgets the statue merge lists (tests).
void bike_collisions_reset();
