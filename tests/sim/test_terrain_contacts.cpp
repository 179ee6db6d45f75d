// Wheels and part shapes against the terrain: the triangle kernels, the
// searches at the awkward places, and bikes standing, parking, lying and
// riding on real terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/file_index.h"
#include "core/memory.h"
#include "sim/bike_collisions.h"
#include "sim/bike_bodies.h"
#include "sim/physics_world.h"
#include "sim/terrain_contacts.h"
#include "test_support.h"
#include "physics_fixture.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

namespace {

bool finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A flat triangle at y = 0 and one tilted about x.
const float flat_tri[3][3] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}};

TEST(TorusKernel, FaceCrossingSunkAndFlatAxleCases) {
  const float R = 1, r = 0.2f, axle[3] = {1, 0, 0};
  struct c {
    float centre_y, depth;
  } cases[] = {
      {R + r - 0.05f, 0.05f}, // resting: depth 0.05
      {R - 0.1f, 0.1f + r},   // the ring crosses the plane: centre distance + r
      {-1.5f, 2 * R},         // the whole ring under the surface: twice the ring radius
  };
  for (const c &k : cases) {
    float centre[3] = {1, k.centre_y, 1}, p[3], n[3];
    float d = torus_triangle_depth(p, n, centre, axle, R, r, flat_tri);
    EXPECT_NEAR(d, k.depth, 1e-5f) << k.centre_y;
    EXPECT_NEAR(n[1], 1, 1e-6f);
    if (k.centre_y > 0) {
      EXPECT_NEAR(p[1], k.centre_y - R - r, 1e-5f); // r below the lowest ring point
    }
  }
  // A wheel lying flat (axle along the normal) and one far off the side.
  float up[3] = {0, 1, 0}, centre[3] = {1, 0.1f, 1}, p[3], n[3];
  float d = torus_triangle_depth(p, n, centre, up, R, r, flat_tri);
  EXPECT_TRUE(std::isfinite(d) && finite3(p) && finite3(n));
  EXPECT_GT(d, 0);
  float off[3] = {20, 0.5f, 20};
  EXPECT_LE(torus_triangle_depth(p, n, off, axle, R, r, flat_tri), 0);
  EXPECT_EQ(torus_triangle_depth_face(p, n, off, axle, R, r, flat_tri), 0);
}

TEST(TorusKernel, ARingAcrossAnEdgeIsPushedByThatEdge) {
  // The wheel stands beside the triangle, its tyre over the edge x = 0.
  const float axle[3] = {0, 0, 1}, R = 1, r = 0.25f;
  float centre[3] = {-0.8f, 0.8f, 2}, p[3], n[3];
  float d = torus_triangle_depth(p, n, centre, axle, R, r, flat_tri);
  EXPECT_TRUE(std::isfinite(d) && finite3(n));
  EXPECT_GT(d, 0);
  EXPECT_NEAR(sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-5f);
  EXPECT_NEAR(d, r - (sqrtf(1.28f) - R), 1e-3f);
  EXPECT_LT(n[0], 0); // away from the triangle
}

TEST(SphereKernel, OverBesideOnAVertexAndOnAnEdge) {
  struct c {
    float x, y, z, depth; // radius 0.5
  } cases[] = {
      {1, 0.3f, 1, 0.2f},     // over the face
      {0, 0.3f, 0, 0.2f},     // exactly on a vertex
      {2, 0.3f, 2, 0.2f},     // exactly on the diagonal edge
      {1, -2, 1, 2.5f},       // deep under the face: still counts
      {-3, -2, 1, 0},         // deep beside it: nothing from this one
  };
  for (const c &k : cases) {
    float centre[3] = {k.x, k.y, k.z}, p[3], n[3];
    float d = sphere_triangle_depth(p, n, centre, 0.5f, flat_tri);
    ASSERT_TRUE(std::isfinite(d)) << k.x;
    if (k.depth > 0) {
      EXPECT_NEAR(d, k.depth, 1e-5f) << k.x;
      EXPECT_TRUE(finite3(p) && finite3(n));
      EXPECT_NEAR(n[1], 1, 1e-5f);
    } else {
      EXPECT_LE(d, 0);
    }
  }
  // Beside the triangle the nearest edge pushes, not a far one.
  float centre[3] = {3, 0.2f, 3}, p[3], n[3];
  float d = sphere_triangle_depth(p, n, centre, 0.5f, flat_tri);
  float gap = (6 - 4) / sqrtf(2); // from (3, 3) to the diagonal x + z = 4, in the plane
  EXPECT_NEAR(d, 0.5f - sqrtf(gap * gap + 0.04f), 1e-4f);
}

TEST(RingPoint, APointOnTheAxisStillGetsARingPoint) {
  float c[3] = {0, 1, 0}, a[3] = {1, 0, 0}, out[3];
  float on_axis[3] = {3, 1, 0};
  ring_closest_point(out, c, a, 2, on_axis);
  EXPECT_TRUE(finite3(out));
  EXPECT_NEAR(std::hypot(out[1] - 1, out[2]), 2, 1e-5f);
  float dir[3] = {1, 0, 0}, plane_n[3] = {0, 1, 0}, lp[3] = {0, 5, 0};
  EXPECT_EQ(line_plane_intersect(out, lp, dir, c, plane_n), 0);
  EXPECT_EQ(out[1], 5);
}

// An analytic terrain in the one terrain record, tile 0 everywhere with a
// constant friction and rolling resistance.
terrain *make_terrain(float slope, float mu) {
  terrain *t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = 6;
  t->samples = (2 << 6) + 1;
  t->spacing = 2;
  t->tile_size = 4;
  t->world_size = 256;
  int n = t->samples, S = 1 << t->levels;
  t->heights = (float *)xmalloc(sizeof(float) * n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      t->heights[j * n + i] = (float)j * t->spacing * slope;
  t->tilemap = (uint8_t *)xmalloc((size_t)S * S);
  memset(t->tilemap, 0, (size_t)S * S);
  t->friction_coef[0][0] = mu;
  t->roll_coef[0][0][0] = 2;
  t->roll_coef[0][0][1] = 6;
  return t;
}

// The contacts and the height query split every cell the same way: at random
// points over a rough terrain (and beyond its edges) the height of the cell
// triangle under the point is terrain_height_at, and a small sphere centred
// there reaches into the contact code's surface by at least its radius (more
// in a fold, where a neighbour's plane rises over the centre).
TEST(TerrainTriangles, ContactTrianglesAgreeWithTheHeightQuery) {
  terrain *t = make_terrain(0, 1);
  int n = t->samples;
  std::mt19937 random(14);
  std::uniform_real_distribution<float> bump(-1.5f, 1.5f), where(-20, t->world_size + 20);
  for (int k = 0; k < n * n; k++)
    t->heights[k] = 5 + bump(random);
  for (int k = 0; k < 2000; k++) {
    float x = where(random), z = where(random), h = terrain_height_at(t, x, z);
    int cx = (int)floorf(x / t->spacing), cz = (int)floorf(z / t->spacing);
    float tri[2][3][3];
    terrain_cell_triangles(t, cx, cz, tri);
    int found = 0;
    for (auto &v : tri) {
      // Barycentric weights of (x, z) in the triangle seen from above.
      float ax = v[1][0] - v[0][0], az = v[1][2] - v[0][2];
      float bx = v[2][0] - v[0][0], bz = v[2][2] - v[0][2];
      float px = x - v[0][0], pz = z - v[0][2], det = ax * bz - az * bx;
      float u = (px * bz - pz * bx) / det, w = (ax * pz - az * px) / det;
      if (u < -1e-5f || w < -1e-5f || u + w > 1 + 1e-5f)
        continue;
      found = 1;
      float plane = v[0][1] + u * (v[1][1] - v[0][1]) + w * (v[2][1] - v[0][1]);
      EXPECT_NEAR(plane, h, 1e-4f) << x << ", " << z;
      break;
    }
    EXPECT_TRUE(found) << x << ", " << z;
    const float r = 0.05f, centre[3] = {x, h, z};
    float point[3], normal[3], depth = 0;
    ASSERT_EQ(sphere_terrain_deepest(centre, r, point, normal, &depth), 1) << x << ", " << z;
    EXPECT_GE(depth, r - 1e-4f) << x << ", " << z;
  }
  terrain_free(t);
}

// Rides with the data tree's shapes on the search path.
struct TerrainRide : ::testing::Test {
  temp_folder home;
  ride *r = nullptr;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
  }
  void TearDown() override {
    ride_end(r);
    file_layer_reset();
  }
  float frame(int k) { return (float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[k]; }
};

TEST_F(TerrainRide, StandsOnTheStartAreaInsideItsTravelCarryingItsWeight) {
  r = ride_start_track("crf450(2011)", "testoval");
  ASSERT_NE(r, nullptr);
  // On the start line, clear of the starting gates, whose plates would carry
  // some of the weight.
  const checkpoint &line = loaded_track.checkpoints[loaded_track.checkpoint_count - 1];
  r->start[0] = line.centre[0];
  r->start[1] = line.centre[2];
  r->heading = atan2f(-line.direction[0], -line.direction[2]);
  ride_place(r, 0);
  set_direct_options(r->bike);
  bike_command c = ride_idle_command();
  c.dab_input = 1; // a foot down keeps it upright
  ride_run(r, &c, 512);
  bike_record *b = r->bike;
  float fork = -(float)dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]);
  float arm = -(float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM_PIVOT]);
  EXPECT_GT(fork, 0);
  EXPECT_LT(fork, b->info.fork_travel);
  EXPECT_GT(arm, 0);
  EXPECT_LT(arm, b->info.swingarm_travel);
  double load = 0;
  for (const wheel_contact *w : {&b->front_contact, &b->rear_contact}) {
    EXPECT_GT(w->depth, 0);
    // The force along the contact normal.
    load += w->feedback.f1[0] * w->normal[0] + w->feedback.f1[1] * w->normal[1] +
            w->feedback.f1[2] * w->normal[2];
  }
  EXPECT_NEAR(load, 32 * b->total_mass, 0.01 * 32 * b->total_mass);
  EXPECT_FALSE(bike_has_non_finite_state(b));
}

TEST_F(TerrainRide, BrakesHoldOnAGrippySlopeAndSlideOnASlipperyOne) {
  struct c {
    float mu;
    bool holds;
  } cases[] = {{1.0f, true}, {0.15f, false}};
  for (const c &k : cases) {
    // 20 degrees, rising towards +z: the bike faces downhill.
    make_terrain(tanf(0.349f), k.mu);
    r = ride_start_terrain("crf450(2011)", 128, 128, 0);
    ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
    set_direct_options(r->bike);
    bike_command ctl = ride_idle_command();
    ctl.front_brake = ctl.rear_brake = 1;
    ctl.dab_input = 1;
    ride_run(r, &ctl, 64);
    float z0 = frame(2);
    ride_run(r, &ctl, 384);
    float moved = z0 - frame(2);
    if (k.holds)
      EXPECT_LT(fabsf(moved), 0.3f) << k.mu;
    else
      EXPECT_GT(moved, 3) << k.mu;
    EXPECT_FALSE(bike_has_non_finite_state(r->bike));
    ride_end(r);
    r = nullptr;
  }
}

TEST_F(TerrainRide, ABikeOnItsSideRestsOnItsFrameShape) {
  make_terrain(0, 1);
  r = ride_start_terrain("crf450(2011)", 0, 0, 0);
  ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
  ASSERT_NE(r->bike->parts.frame_shape, nullptr);
  bike_rotate(r->bike, 0, 0, 1, 1.5708f);
  bike_move(r->bike, 100, 1.5f, 100);
  bike_command c = ride_idle_command();
  ride_run(r, &c, 512);
  float p[3], m[9];
  body_pose(r->bike->bodies[BODY_FRAME], p, m);
  EXPECT_EQ(contact_shape_terrain(r->bike->parts.frame_shape, nullptr, p, m), 1);
  EXPECT_GT(p[1], 0.3f); // not sunk into the ground
  EXPECT_GT(fabsf(body_roll_angle(r->bike->bodies[BODY_FRAME])), 1.2f);
  EXPECT_FALSE(bike_has_non_finite_state(r->bike));
}

TEST_F(TerrainRide, EveryContactJointGoesWithTheJointGroup) {
  r = ride_start_track("crf450(2011)", "testoval");
  ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
  bike_record *b = r->bike;
  bike_move(b, 0, -0.3f, 0); // tyres and some part shapes in the ground
  int before[BIKE_BODIES];
  for (int i = 0; i < BIKE_BODIES; i++)
    before[i] = dBodyGetNumJoints(b->bodies[i]);
  ASSERT_NE(bike_collide_terrain(b), 0);
  EXPECT_GT(dBodyGetNumJoints(b->bodies[BODY_FRONT_WHEEL]), before[BODY_FRONT_WHEEL]);
  dJointGroupEmpty(physics_contact_group());
  for (int i = 0; i < BIKE_BODIES; i++)
    EXPECT_EQ(dBodyGetNumJoints(b->bodies[i]), before[i]) << i;
}

TEST_F(TerrainRide, AwkwardWheelPlacesGiveNoNaN) {
  make_terrain(0.1f, 1);
  r = ride_start_terrain("crf450(2011)", 100, 100, 0);
  ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
  wheel_contact *wc = &r->bike->front_contact;
  float p[3], n[3], d = -1;
  // Far outside the grid the border heights go on.
  dBodySetPosition(wc->body, 1e5, 25.6 + 1.0, 1e5);
  ASSERT_EQ(wheel_terrain_deepest(wc, p, n, &d), 1);
  EXPECT_TRUE(finite3(p) && finite3(n) && std::isfinite(d));
  EXPECT_NEAR(n[1], 1, 1e-5f);
  // Nowhere, or not a number: nothing.
  dBodySetPosition(wc->body, 1e30, 0, 0);
  EXPECT_EQ(wheel_terrain_deepest(wc, p, n, &d), 0);
  dBodySetPosition(wc->body, NAN, 0, 0);
  EXPECT_EQ(wheel_terrain_deepest(wc, p, n, &d), 0);
  EXPECT_EQ(wheel_terrain_probe(wc, p, n, &d), 0);
  // Axle along the ground normal: a wheel lying flat on the ground.
  dMatrix3 m;
  dRFromAxisAndAngle(m, 0, 0, 1, M_PI / 2);
  dBodySetRotation(wc->body, m);
  dBodySetPosition(wc->body, 100, 10.0 + 0.1, 100);
  dBodySetLinearVel(wc->body, 0, 0, 0);
  dBodySetAngularVel(wc->body, 0, 0, 0);
  ASSERT_EQ(contact_wheel_terrain(wc, 1), 1);
  EXPECT_TRUE(finite3(wc->point) && finite3(wc->normal) && std::isfinite(wc->depth));
  ASSERT_EQ(wheel_terrain_probe(wc, p, n, &d), 1);
  EXPECT_TRUE(finite3(p) && finite3(n));
  dWorldStep(physics_world(), BIKE_DT);
  dJointGroupEmpty(physics_contact_group());
  EXPECT_FALSE(bike_has_non_finite_state(r->bike));
}

TEST_F(TerrainRide, TheSameRideTwiceEndsInTheSameState) {
  float first[BIKE_BODIES][7];
  for (int run = 0; run < 2; run++) {
    r = ride_start_track("crf450(2011)", "testoval");
    ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
    set_direct_options(r->bike);
    bike_command c = ride_idle_command();
    c.throttle = 0.5f;
    c.steer = 0.05f;
    ride_run(r, &c, 600);
    for (int i = 0; i < BIKE_BODIES; i++) {
      const dReal *p = dBodyGetPosition(r->bike->bodies[i]), *q = dBodyGetQuaternion(r->bike->bodies[i]);
      float s[7] = {(float)p[0], (float)p[1], (float)p[2], (float)q[0], (float)q[1], (float)q[2], (float)q[3]};
      if (run == 0)
        memcpy(first[i], s, sizeof s);
      else
        EXPECT_EQ(memcmp(first[i], s, sizeof s), 0) << i;
    }
    ride_end(r);
    r = nullptr;
  }
}

} // namespace
