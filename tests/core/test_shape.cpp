/*
 * Checks loading, caching, copying and writing of shapes, then whether the generated shapes fit
 * the bike and the start gate. shape_load reads a name once and returns the same cached shape
 * afterwards; shape_instance_new returns an object whose source is that shape and which shares its
 * spheres until shape_instance_writable is called. The geometry tests first write the game's
 * shapes, then compare sphere positions with the rest pose of the first bike row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/shape.h"
#include "file_fixture.h"
#include "platform/log.h"
#include "sim/bike_info.h"
#include "tools/datagen/shape_writer.h"

struct Shapes : Files {
  // The base class goes first, as the log is placed in its folder.
  void SetUp() override {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
  }
  void TearDown() override {
    // The cache outlives a test. Without the reset, a name loaded by one test would return its old
    // spheres in the next, whatever file is there by then.
    shape_cache_reset();
    Files::TearDown();
  }
  std::string log() { return read_file(dir / "log.txt"); }
};

// The sphere count, then for each sphere the centre x, y, z, the radius, friction, spring and
// damping.
static const char two_spheres[] = "2\n0 0 0 1 0.5 100 10\n0 1 0 0.5 0.5 100 10\n";

TEST_F(Shapes, LoadsOnceAndGivesIndependentInstances) {
  put("data/pair.shp", two_spheres);
  const shape *cached = shape_load("@pair.shp");
  ASSERT_NE(cached, nullptr);
  ASSERT_EQ(cached->sphere_count, 2);
  EXPECT_EQ(cached->spheres[1].centre[1], 1.0f);
  EXPECT_EQ(cached->spheres[1].radius, 0.5f);
  EXPECT_EQ(cached->spheres[1].damping, 10.0f);
  // The shape's radius is the farthest reach from the origin: the second sphere has its centre 1
  // away and radius 0.5, while the first reaches only 1.
  EXPECT_FLOAT_EQ(cached->radius, 1.5f);
  // A null source marks the cached shape itself; instances point back to it.
  EXPECT_EQ(cached->source, nullptr);

  // A changed file is not read again: the name is cached.
  put("data/pair.shp", "0\n");
  EXPECT_EQ(shape_load("@pair.shp"), cached);

  shape_instance *a = shape_instance_new("@pair.shp");
  shape_instance *b = shape_instance_new("@pair.shp");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->source, cached);
  EXPECT_EQ(b->source, cached);
  // They read the cached spheres until something writes theirs.
  EXPECT_TRUE(shape_instance_is_shared(a));
  // The first request makes a private copy, and later ones return the same copy, so earlier writes
  // are not lost. The other instance goes on reading the cached spheres.
  sphere *own = shape_instance_writable(a);
  EXPECT_EQ(shape_instance_writable(a), own);
  EXPECT_NE(own, cached->spheres);
  EXPECT_EQ(b->spheres, cached->spheres);
  own[1].centre[1] = 7;
  EXPECT_EQ(cached->spheres[1].centre[1], 1.0f);
  EXPECT_EQ(a->spheres, own);
  EXPECT_EQ(a->spheres[0].radius, 1.0f);
  EXPECT_STREQ(shape_get_name(a), "@pair.shp");
  EXPECT_FLOAT_EQ(shape_get_radius(b), 1.5f);

  shape_instance_free(a);
  shape_instance_free(b);
  shape_instance_free(const_cast<shape *>(cached)); // a cached shape is never freed
  EXPECT_EQ(shape_load("@pair.shp")->sphere_count, 2);
}

TEST_F(Shapes, NoSpheresAndWhiteSpaceOfAnyKind) {
  put("data/empty.shp", "0");
  // Carriage returns, tabs, vertical tabs and form feeds separate numbers like spaces do, and line
  // breaks have no meaning. The text reads as one sphere at height 2 with radius 1, hence the
  // reach of 3.
  put("data/spaced.shp", " 1\r\n\t0\v2\f0\n\n1   0.5 100\r10");
  const shape *empty = shape_load("@empty.shp");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->sphere_count, 0);
  EXPECT_EQ(empty->radius, 0.0f);
  shape_instance *copy = shape_instance_new("@empty.shp");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->sphere_count, 0);
  shape_instance_free(copy);

  const shape *spaced = shape_load("@spaced.shp");
  ASSERT_NE(spaced, nullptr);
  ASSERT_EQ(spaced->sphere_count, 1);
  EXPECT_EQ(spaced->spheres[0].centre[1], 2.0f);
  EXPECT_FLOAT_EQ(spaced->radius, 3.0f);
}

// A refused file gives null from both shape_load and shape_instance_new, and a log line that names
// the shape and the reason. Limits are those of float: 1e39 is past the largest value, about
// 3.4e38, and a centre at 2e19 is finite itself but its square, 4e38, is not.
TEST_F(Shapes, BadFilesAreRefusedAndReadAgainLater) {
  struct Case {
    const char *what, *bytes, *logged;
  } cases[] = {
      {"empty", "", "no sphere count"},
      {"no number", "two\n", "no sphere count"},
      {"negative count", "-1\n", "no sphere count"},
      {"truncated list", "2\n0 0 0 1 0.5 100 10\n0 1 0", "sphere 2 of 2 cannot be read"},
      {"huge count", "2000000000\n0 0 0 1 0.5 100 10\n", "2000000000 spheres refused, more than 16384"},
      {"count past int", "99999999999\n0 0 0 1 0.5 100 10\n", "1215752191 spheres refused, more than 16384"}, // 32 bits kept
      {"nan", "1\nnan 0 0 1 0.5 100 10\n", "sphere 1 of 1 cannot be read"},
      {"infinite centre", "1\n1e400 0 0 1 0.5 100 10\n", "sphere 1 is not a finite sphere"},
      {"infinite spring", "1\n0 0 0 1 0.5 1e39 10\n", "sphere 1 is not a finite sphere"},
      {"reach overflows", "1\n2e19 0 0 1 0.5 100 10\n", "sphere 1 is not a finite sphere"},
      {"negative radius", "1\n0 0 0 -1 0.5 100 10\n", "sphere 1 is not a finite sphere"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a name of its own, so the log search cannot match a line from an earlier case.
    std::string name = "bad" + std::to_string(n++) + ".shp";
    put("data/" + name, c.bytes);
    EXPECT_EQ(shape_load(("@" + name).c_str()), nullptr);
    EXPECT_EQ(shape_instance_new(("@" + name).c_str()), nullptr);
    EXPECT_NE(log().find("Shape @" + name + ": " + c.logged), std::string::npos) << log();
    // Nothing was cached: a mended file is read.
    put("data/" + name, two_spheres);
    const shape *mended = shape_load(("@" + name).c_str());
    ASSERT_NE(mended, nullptr);
    EXPECT_EQ(mended->sphere_count, 2);
  }
  EXPECT_EQ(shape_load("@missing.shp"), nullptr);
  EXPECT_EQ(shape_instance_new("@missing.shp"), nullptr);
}

TEST_F(Shapes, WriterRoundTrip) {
  // Values such as -1/3 and 1/7 have no short decimal form. The comparisons below are exact, so
  // the writer must print enough digits to restore the same float.
  std::vector<sphere> spheres = {
      {{0.1f, -1.0f / 3, 1e-7f}, 0.83333f, 1, 25000, 2500},
      {{12345.678f, 0, -0.5f}, 3.4e-5f, 0.6f, 20000.5f, 1.0f / 7},
      {{-2.25f, 7.75f, 1e10f}, 0, 0, 0, 0},
  };
  std::string bytes = shape_bytes(spheres);
  put("data/round.shp", bytes);
  const shape *s = shape_load("@round.shp");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->sphere_count, 3);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const sphere &a = spheres[i], &b = s->spheres[i];
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(a.centre[k], b.centre[k]);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.friction, b.friction);
    EXPECT_EQ(a.spring, b.spring);
    EXPECT_EQ(a.damping, b.damping);
  }
  // The third centre lies 1e10 away along z; its other coordinates vanish in the rounding.
  EXPECT_FLOAT_EQ(s->radius, 1e10f);
  EXPECT_EQ(bytes.substr(0, 2), "3\n");
}

// World position of a part-shape sphere of a bike standing in its rest pose.
static float rest_y(const float body[3], const sphere &b) { return body[1] + b.centre[1]; }

// A failure is reported with the name, but null is still returned, so a caller must check before
// using it. Repeated calls are cheap because the shape is cached.
static const shape *generated(const char *name) {
  const shape *s = shape_load(name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

TEST_F(Shapes, GeneratedShapesLoadAndFitTheBike) {
  ASSERT_TRUE(write_game_shapes(data));
  // A set, so a shape used by several bikes is checked once. The gate belongs to no bike row and
  // is added by hand.
  std::set<std::string> names = {"@startgate.shp"};
  for (int i = 0; i < bike_info_count(); i++) {
    const bike_part_files &f = bike_info_row(i)->files;
    for (const char *n : {f.frame_shape, f.fork_upper_shape, f.fork_lower_shape, f.swingarm_shape,
                          f.front_wheel_shape, f.rear_wheel_shape, f.rider_shape})
      names.insert(n);
  }
  for (const std::string &n : names) {
    const shape *s = generated(n.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->sphere_count, 0) << n;
  }

  const bike_info &b = *bike_info_row(0);
  // The wheel shapes reach exactly as far as the tyres.
  EXPECT_NEAR(generated(b.files.front_wheel_shape)->radius,
              b.front_wheel.ring_radius + b.front_wheel.tyre_radius, 1e-3);
  EXPECT_NEAR(generated(b.files.rear_wheel_shape)->radius,
              b.rear_wheel.ring_radius + b.rear_wheel.tyre_radius, 1e-3);

  // On flat ground only the tyres touch: every other part keeps clear by
  // more than half a foot, or the start placement would lift the bike.
  float ground = std::max(b.front_wheel.axle[1] - b.front_wheel.ring_radius - b.front_wheel.tyre_radius,
                          b.rear_wheel.axle[1] - b.rear_wheel.ring_radius - b.rear_wheel.tyre_radius);
  // Keep the frame first and the upper fork second: the rider check below picks them as parts[0]
  // and parts[1].
  struct Part {
    const char *file;
    const float *position;
  } parts[] = {
      {b.files.frame_shape, b.frame_position},     {b.files.fork_upper_shape, b.steering_head},
      {b.files.fork_lower_shape, b.fork_lower_position}, {b.files.swingarm_shape, b.swingarm_position},
      {b.files.rider_shape, b.rider_position},
  };
  for (const Part &p : parts)
    for (int i = 0; i < generated(p.file)->sphere_count; i++) {
      const sphere &s = generated(p.file)->spheres[i];
      EXPECT_GT(rest_y(p.position, s) - s.radius - ground, 0.5f) << p.file << " sphere " << i;
    }

  // The seated rider touches neither the frame nor the bars, or the
  // crash recovery would push against its own rest pose.
  const shape *rider = generated(b.files.rider_shape);
  for (const Part &p : {parts[0], parts[1]}) {
    const shape *part = generated(p.file);
    for (int i = 0; i < rider->sphere_count; i++)
      for (int j = 0; j < part->sphere_count; j++) {
        const sphere &r = rider->spheres[i], &q = part->spheres[j];
        float d2 = 0;
        for (int k = 0; k < 3; k++) {
          // Sphere centres are relative to their part, so each part's position is added before the
          // distance is taken. Two spheres are apart when it exceeds the sum of their radii.
          float d = (b.rider_position[k] + r.centre[k]) - (p.position[k] + q.centre[k]);
          d2 += d * d;
        }
        EXPECT_GT(std::sqrt(d2), r.radius + q.radius) << p.file << " " << i << " " << j;
      }
  }
}

// The gate in its own frame: hinged at the origin, raised by turning about
// x by angle (the world tick's bar rotation).
static float gate_clearance(const shape *gate, float angle, float z, float y, float reach) {
  // The result is the gap to the nearest sphere, negative when the wheel overlaps it. If no sphere
  // lay in the middle, this large start value would come back and pass for free space.
  float best = 1e9f;
  for (int i = 0; i < gate->sphere_count; i++) {
    const sphere &s = gate->spheres[i];
    // A positive angle lifts points with positive z: at 0.589 a point 1 along z moves to about z =
    // 0.83, y = 0.56.
    float gy = std::cos(angle) * s.centre[1] + std::sin(angle) * s.centre[2];
    float gz = -std::sin(angle) * s.centre[1] + std::cos(angle) * s.centre[2];
    if (std::fabs(s.centre[0]) > 1.0f)
      continue; // the wheel meets the middle of the bar
    // Measured in the plane of the wheel, without the sideways offset, so a sphere beside the
    // wheel counts as if it were in line with it.
    best = std::min(best, std::hypot(gz - z, gy - y) - s.radius - reach);
  }
  return best;
}

TEST_F(Shapes, StartGateHoldsAWheelAndLiesFlatWhenDropped) {
  ASSERT_TRUE(write_game_shapes(data));
  const shape *gate = generated("@startgate.shp");
  ASSERT_NE(gate, nullptr);
  const bike_info &b = *bike_info_row(0);
  float raised = 0.5890486f, tyre = b.front_wheel.ring_radius + b.front_wheel.tyre_radius;
  // The slot is 3 ft behind the hinge and the first row 0.625 ft behind it.
  float axle_z = 3 + 0.625f + b.front_wheel.axle[2], axle_y = b.front_wheel.axle[1];
  EXPECT_GT(gate_clearance(gate, raised, axle_z, axle_y, tyre), 0.0f) << "touches on the grid";
  // Moved 1.5 ft towards the hinge, the wheel must overlap the raised bar; otherwise the gate
  // would not hold it.
  EXPECT_LT(gate_clearance(gate, raised, axle_z - 1.5f, axle_y, tyre), 0.0f) << "wheel rolls through";
  float highest = -1e9f;
  for (int i = 0; i < gate->sphere_count; i++)
    highest = std::max(highest, gate->spheres[i].centre[1] + gate->spheres[i].radius);
  EXPECT_LT(highest, 0.25f); // a dropped gate is a small bump
}
