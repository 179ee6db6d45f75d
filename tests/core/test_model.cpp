// RQ models without a display: reading every version, refusing bad files,
// levels of detail, the cache and its purge, tangents, skinning, reflection
// coordinates, the POV-Ray export and the generated data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "file_fixture.h"
#include "core/message_ring.h"
#include "core/model_fixture.h"
#include "platform/log.h"
#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/model_data.h"

namespace {

// Loaded models stay in a global cache, so each test ends with model_reset, before the base
// fixture is torn down.
struct Models : Files {
  void TearDown() override {
    model_reset();
    Files::TearDown();
  }
  // A loose data file; its "@" name.
  std::string put_data(const std::string &name, const std::string &bytes) {
    // Tests that add data files reset the file layer between writing and loading; new files are
    // put in place first.
    put("data/" + name, bytes);
    file_layer_reset();
    return "@" + name;
  }
  // Every call overwrites the same m.rq, so this uses model_read. model_load would answer the
  // second request for that name from its cache.
  model *read_text(const std::string &text) { return model_read(put_data("m.rq", text).c_str()); }
};

// The length of want decides how many floats are read, so got must point to at least that many.
void expect_vec(const float *got, std::initializer_list<float> want, float tolerance = 1e-5f) {
  int k = 0;
  for (float w : want)
    EXPECT_NEAR(got[k++], w, tolerance) << "component " << k - 1;
}

// ---- Reading ------------------------------------------------------------------

TEST_F(Models, EveryVersionRoundTripsThroughTheWriter) {
  rq_part a = rq_square(-1, -2, 3, 4, 48);
  a.colour[0] = 0.25f, a.colour[1] = 0.5f, a.colour[2] = 0.75f;
  // 0.6 and 0.8 still make a unit vector, so the expected normal is the same whether or not the
  // reader normalises it.
  a.vertices[1].normal[0] = 0.6f, a.vertices[1].normal[2] = 0.8f;
  a.vertices[2].uv[1] = 0.25f;
  rq_part env = rq_square(0, 0, 1, 1, -1);
  env.strength = 0.4f;
  struct version_case {
    int version, bones;
    std::vector<rq_part> parts;
  };
  // Version 0 has no part header, version 1 adds several parts with colour and material, and
  // version 2 adds bone weights. Each case is written as text and read back.
  const version_case cases[] = {
      {0, 0, {a}},
      {1, 0, {a, env}},
      {2, 2, {rq_square(0, 0, 1, 1, 8, {2, 2}), rq_square(0, 0, 1, 1, -2, {0, 0})}},
  };
  for (const version_case &c : cases) {
    SCOPED_TRACE(c.version);
    read_model got(read_text(rq_text(rq_of(c.version, c.parts, c.bones))));
    ASSERT_NE(got.m, nullptr);
    int parts = 0;
    // Parts are linked through next in file order, so the counter also picks the part that was
    // written.
    for (model *p = got.m; p; p = p->next, parts++) {
      const rq_part &want = c.parts[parts];
      ASSERT_EQ(p->vertex_count, (int)want.vertices.size());
      ASSERT_EQ(p->triangle_count, (int)want.triangles.size() / 3);
      EXPECT_EQ(p->bone_count, c.bones);
      EXPECT_EQ(p->headerless, c.version == 0);
      for (int i = 0; i < p->vertex_count; i++) {
        const rq_vertex &v = want.vertices[i];
        expect_vec(p->positions + 3 * i, {v.position[0], v.position[1], v.position[2]});
        expect_vec(p->normals + 3 * i, {v.normal[0], v.normal[1], v.normal[2]});
        // The second texture coordinate is flipped on reading: 0.25 in the file becomes 0.75.
        expect_vec(p->texcoords + 2 * i, {v.uv[0], 1 - v.uv[1]});
        for (int b = 0; b < c.bones; b++) { // 2, 2 and 0, 0 both become halves
          // Weights are divided by their sum, 2 / (2 + 2). A sum of 0 cannot be divided by, so the
          // bones get equal shares.
          EXPECT_FLOAT_EQ(p->weights[i * c.bones + b], 0.5f);
        }
      }
      EXPECT_EQ(memcmp(p->triangles, want.triangles.data(), sizeof(int) * want.triangles.size()), 0);
      if (c.bones) { // the bind pose follows the shape
        // A part with bones holds two runs of vertex_count positions: first the shape that is
        // drawn, then the bind pose. Both are equal until the part is skinned.
        EXPECT_EQ(memcmp(p->positions, p->positions + 3 * p->vertex_count,
                         sizeof(float) * 3 * p->vertex_count), 0);
      }
      if (c.version == 0) {
        // Without a header the part gets material 32 and opaque white.
        EXPECT_EQ(p->material, 32);
        // This reads four floats from r on, so r, g, b and a must stay next to each other in that
        // order.
        expect_vec(&p->r, {1, 1, 1, 1});
      } else {
        EXPECT_EQ(p->material, want.material);
        // a is 1 for ordinary materials and the strength otherwise.
        expect_vec(&p->r, {want.colour[0], want.colour[1], want.colour[2],
                           want.material >= 0 ? 1 : want.strength});
      }
    }
    EXPECT_EQ(parts, (int)c.parts.size());
    EXPECT_EQ(got.m->env, c.version == 1) << "set on the first part when any part is";
  }
}

TEST_F(Models, BrokenFilesAreRefusedAndTruncatedPartsEndTheList) {
  std::string two = rq_text(rq_of(1, {rq_square(0, 0, 1, 1), rq_square(0, 0, 2, 2)}));
  std::string good_part = rq_text(rq_of(1, {rq_square(0, 0, 1, 1)}));
  // Bad data is treated in two ways. An index out of range refuses the whole file, even if it
  // stands in a later part, and so does a first part that cannot be read. A later part that is cut
  // short or is not a part at all just ends the list, and the parts before it are kept. In the
  // texts, the last two numbers of a part header are the vertex and triangle counts, so with 3
  // vertices the indices 0 to 2 are valid.
  struct bad_case {
    const char *what;
    std::string text;
    int parts; // 0: refused
  };
  const bad_case cases[] = {
      {"index at the vertex count", "RQ1\n1 1 1 1 1 3 1\n" "0 0 0 0 0 1 0 0\n" "1 0 0 0 0 1 0 0\n"
                                    "0 1 0 0 0 1 0 0\n" "0 1 3\n", 0},
      {"negative index", "RQ1\n1 1 1 1 1 3 1\n" "0 0 0 0 0 1 0 0\n" "1 0 0 0 0 1 0 0\n"
                         "0 1 0 0 0 1 0 0\n" "0 -1 2\n", 0},
      {"index out of range in a later part", good_part + "1 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 1\n", 0},
      {"headerless index out of range", "1 1\n0 0 0 0 0 1 0 0\n0 0 7\n", 0},
      {"negative count", "RQ1\n1 1 1 1 1 -3 1\n", 0},
      {"count beyond any file", "RQ1\n1 1 1 1 1 1000000000 1\n0 0 0\n", 0},
      {"count the data does not back", "RQ1\n1 1 1 1 1 3000000 1\n0 0 0 0 0 1 0 0\n", 0},
      {"too many bones", "RQ2\n100000 rider\n1 1 1 1 1 0 0\n", 0},
      {"unknown version", "RQ3\n1 1 1 1 1 0 0\n", 0},
      {"not a number after RQ", "RX1\n", 0},
      {"number too large", "RQ1\n1 1 1 1 1 1 1\n0 0 1e99999 0 0 1 0 0\n0 0 0\n", 0},
      {"empty file", "", 0},
      {"truncated second part", two.substr(0, two.size() - 4), 1},
      {"garbage after the parts", good_part + "end\n", 1},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    read_model got(read_text(c.text));
    int parts = 0;
    // A refused file leaves got.m null, the loop does not run and the count stays 0.
    for (model *p = got.m; p; p = p->next)
      parts++;
    EXPECT_EQ(parts, c.parts);
  }
}

// ---- Tangents and normals ----------------------------------------------------------

TEST_F(Models, DegenerateTextureAndZeroVectorsGiveDefinedTangents) {
  rq_part p;
  // Identical texture coordinates: the longer edge (along y) gives the tangent.
  p.vertices = {rq_v(0, 0, 0, 0.5f, 0.5f), rq_v(1, 0, 0, 0.5f, 0.5f), rq_v(0, 3, 0, 0.5f, 0.5f),
                rq_v(7, 7, 7), rq_v(0, 0, 0), rq_v(0, 0, 0)};
  // The second triangle names vertex 4 twice, and 4 and 5 lie at the same point, so it has neither
  // an edge direction nor an area to derive a tangent from.
  p.triangles = {0, 1, 2, 4, 4, 5}; // vertex 3 is in no triangle; 4, 5 have no extent
  read_model got(read_text(rq_text(rq_of(1, {p}))));
  ASSERT_NE(got.m, nullptr);
  for (int i = 0; i < 3; i++)
    expect_vec(got.m->tangents + 3 * i, {0, 1, 0});
  expect_vec(got.m->tangents + 9, {1, 0, 0});  // nothing added: the default, not NaN
  expect_vec(got.m->tangents + 12, {1, 0, 0}); // both edges of length 0
  expect_vec(got.m->tangents + 15, {1, 0, 0});

  // Dividing by the length would give 0 / 0 for the first and infinity / infinity for the second,
  // both NaN. The fallback replaces either.
  float zero[3] = {0, 0, 0}, huge[3] = {INFINITY, 0, 0};
  const float fallback[3] = {0, 1, 0};
  model_normalise(zero, fallback);
  model_normalise(huge, fallback);
  expect_vec(zero, {0, 1, 0});
  expect_vec(huge, {0, 1, 0});
}

// ---- Levels of detail, cache and purge -----------------------------------------------

TEST_F(Models, CoarserLevelsAreFoundByNameAndChosenByDistance) {
  std::string text = rq_text(rq_of(1, {rq_square(0, 0, 1, 1)}));
  std::string name = put_data("bikes/frame.rq", text);
  put("data/bikes/frame_lod1.rq", text);
  put("data/bikes/frame_lod3.rq.gz", gzip_bytes(text));
  // A level that cannot be read leaves a gap but does not end the search: level 1 links straight
  // to level 3.
  put("data/bikes/frame_lod2.rq", "RQ1\nbroken\n"); // skipped
  put("data/bikes/frame_lodx.rq", text);            // no number
  put("data/bikes/frame2_lod1.rq", text);           // another stem
  file_layer_reset();

  model *m = model_load(name.c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->coarser, nullptr);
  ASSERT_NE(m->coarser->coarser, nullptr);
  model *lod1 = m->coarser, *lod3 = m->coarser->coarser;
  // The number in the file name is a power of two: level 1 starts at a distance of 2 and level 3
  // at 2^3 = 8.
  EXPECT_EQ(lod1->lod_distance, 2);
  EXPECT_EQ(lod3->lod_distance, 8);
  EXPECT_STREQ(model_name(lod1), "@bikes/frame_lod1.rq");
  // The level came from a compressed file, but its name has no .gz.
  EXPECT_STREQ(model_name(lod3), "@bikes/frame_lod3.rq");
  EXPECT_EQ(lod3->coarser, nullptr);
  EXPECT_EQ(model_cache_count(), 1) << "levels are not cached on their own";

  struct choice {
    float scale, bias, distance;
    model *want;
  };
  // A level applies from its own distance on, so 2 picks the first coarser one and 1.99 does not.
  // The scale multiplies the distance and the bias is added: scale 2 at distance 4 counts as 8,
  // and bias -2 at 3.9 counts as 1.9, which is still the finest level.
  const choice choices[] = {
      {1, 0, 0, m},     {1, 0, 1.99f, m},  {1, 0, 2, lod1},  {1, 0, 7.99f, lod1},
      {1, 0, 8, lod3},  {1, 0, 1e6f, lod3}, {2, 0, 4, lod3},  {0.5f, 0, 4, lod1},
      {1, 2, 0, lod1},  {1, 8, 0, lod3},   {1, -2, 3.9f, m},
  };
  for (const choice &c : choices) {
    model_lod_scale = c.scale;
    model_lod_bias = c.bias;
    EXPECT_EQ(model_choose_level(m, c.distance), c.want)
        << "scale " << c.scale << " bias " << c.bias << " distance " << c.distance;
  }
}

TEST_F(Models, TheCacheMatchesNamesAndPurgesOldGenerations) {
  // The log has to be open before the purge, because the last check reads the purge's message from
  // it.
  ravn_log_start((dir / "log.txt").c_str());
  std::string text = rq_text(rq_of(1, {rq_square(0, 0, 1, 1)}));
  put("data/kept.rq", text);
  put("data/used.rq", text);
  put("data/Other.rq", text);
  file_layer_reset();
  model *kept = model_load("@kept.rq"); // start-up model, never used again
  model *used = model_load("@used.rq");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(model_load("@used.rq"), used);
  // Case is ignored when the cache is searched, so the same model comes back with a warning, which
  // is the newest line in the ring.
  EXPECT_EQ(model_load("@USED.rq"), used);
  EXPECT_STREQ(message_ring_line(0), "Warning: case mismatch on '@USED.rq'");
  EXPECT_EQ(model_load("@missing.rq"), nullptr);

  model_generation = 1; // first race: "used" is used again, "Other" is new
  EXPECT_EQ(model_load("@used.rq"), used);
  // A cache hit moves the model to the current generation; that is what protects it from the purge
  // below.
  EXPECT_EQ(used->generation, 1);
  ASSERT_NE(model_load("@Other.rq"), nullptr);
  model_purge();
  // Generations are now 0 for "kept" and 1 for the other two, and nothing is removed. The missing
  // file left no entry.
  EXPECT_EQ(model_cache_count(), 3);

  model_generation = 2; // the next race uses none of them
  model_debug_level = 1;
  model_purge();
  // Both models of generation 1 are gone. The pointer used is stale from here on and must not be
  // followed.
  EXPECT_EQ(model_cache_count(), 1);
  EXPECT_EQ(model_load("@kept.rq"), kept) << "generation 0 stays";
  EXPECT_NE(read_file(dir / "log.txt").find("deleting model @used.rq"), std::string::npos);
}

// ---- Skinning and reflections ----------------------------------------------------

TEST_F(Models, SkinningBlendsBoneFramesFromTheBindPose) {
  rq_part p;
  // The weights are scaled to a sum of 1: vertex 0 is shared equally by both bones, vertex 1
  // follows bone 0 and vertex 2 follows bone 1.
  p.vertices = {rq_v(1, 0, 0, 0, 0, {1, 1}), rq_v(1, 0, 0, 1, 0, {1, 0}), rq_v(0, 1, 0, 0, 1, {0, 1})};
  p.vertices[1].normal[0] = 1, p.vertices[1].normal[2] = 0;
  p.triangles = {0, 1, 2};
  read_model got(read_text(rq_text(rq_of(2, {p}, 2))));
  ASSERT_NE(got.m, nullptr);
  // Bone 0 stays; bone 1 turns a quarter about z at its pivot and moves by 2 in x.
  const float pivots[6] = {0, 0, 0, 0, 0, 0};
  const float positions[6] = {0, 0, 0, 2, 0, 0};
  const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, /**/ 0, 1, 0, -1, 0, 0, 0, 0, 1};
  // A point is taken relative to the pivot, turned, and moved to the bone's position. Bone 1 takes
  // (1, 0, 0) to (0, 1, 0) and then to (2, 1, 0). Averaged with the unmoved point of bone 0,
  // vertex 0 ends at (1.5, 0.5, 0).
  model_bones bones = {2, pivots, positions, rotations};
  ASSERT_EQ(model_part_skin(got.m, &bones), 1);
  // Rows are the bone's axes: R^T (1, 0, 0) = (0, 1, 0).
  expect_vec(got.m->positions + 0, {0.5f + 0.5f * 2, 0.5f, 0}); // halfway between both bones
  expect_vec(got.m->positions + 3, {1, 0, 0});
  expect_vec(got.m->positions + 6, {2 - 1, 0, 0});
  expect_vec(got.m->normals + 3, {1, 0, 0});
  // A turn about z leaves a normal along z as it was, and the bone's move does not apply to
  // normals.
  expect_vec(got.m->normals + 6, {0, 0, 1});
  // Offset 9 is the start of the second run, after three vertices of three floats. Skinning reads
  // from there, so repeated calls do not add up.
  expect_vec(got.m->positions + 9, {1, 0, 0}); // the bind pose is untouched

  // The arrays still hold two frames, so the call must refuse the count before it reads a third.
  model_bones wrong = {3, pivots, positions, rotations};
  EXPECT_EQ(model_part_skin(got.m, &wrong), 0) << "a bone count that differs is not used";
}

TEST_F(Models, ReflectionCoordinatesMapUpToTheCentreAndTheHorizonToAQuarter) {
  rq_part p;
  p.vertices = {rq_v(0, 0, 0), rq_v(0, 0, 0), rq_v(0, 0, 0)};
  // The third vertex has a zero normal; its coordinates have no expected value and just have to be
  // finite.
  float normals[3][3] = {{0, 1, 0}, {0, 0, -1}, {0, 0, 0}};
  for (int i = 0; i < 3; i++)
    memcpy(p.vertices[i].normal, normals[i], sizeof normals[i]);
  p.triangles = {0, 1, 2};
  read_model got(read_text(rq_text(rq_of(1, {p}))));
  ASSERT_NE(got.m, nullptr);
  const float at[3] = {0, 0, 0};
  float uv[6];
  const float above[3] = {0, 1, 0};
  // Eye and normal both point straight up, so the reflection does too. It has no horizontal part,
  // and scaling by that length would divide by 0.
  model_part_env_coords(got.m, above, at, nullptr, uv);
  expect_vec(uv, {0.5f, 0.5f}); // straight up, without a division by zero
  const float behind[3] = {0, 0, -1};
  model_part_env_coords(got.m, behind, at, nullptr, uv);
  expect_vec(uv + 2, {0.5f, 0.25f}); // reflected back along -z, on the horizon
  // Turned a quarter about y, that normal faces an eye on +x: back along +x.
  const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  const float eye[3] = {1, 0, 0};
  model_part_env_coords(got.m, eye, at, turn, uv);
  // A reflection along +x moves the first coordinate a quarter from the centre, as -z moved the
  // second.
  expect_vec(uv + 2, {0.75f, 0.5f});
  for (float x : uv)
    EXPECT_TRUE(std::isfinite(x));
}

// ---- Export --------------------------------------------------------------------

TEST_F(Models, PovExportWritesCountsAndNoTrailingComma) {
  // This is a headerless file: 2 vertices and 1 triangle, then position, normal and texture
  // coordinates on each vertex line. The reader flips the second texture coordinate, so 0.25 is
  // exported as 0.75. The repeated index in the triangle is in range and therefore accepted.
  read_model got(read_text("2 1\n1 2 3 0 0 1 0.5 0.25\n4 5 6 0 1 0 1 1\n0 1 1\n"));
  ASSERT_NE(got.m, nullptr);
  stream *s = stream_new((dir / "out.pov").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  model_export_pov(got.m, s);
  // Deleting the stream comes first, so that everything written is in the file when it is read.
  stream_delete(s);
  EXPECT_EQ(read_file(dir / "out.pov"),
            "mesh2 {\n"
            "\tvertex_vectors {\n\t\t2\n\t\t<1.000000,2.000000,3.000000>,\n\t\t<4.000000,5.000000,6.000000>\n\t}\n"
            "\tnormal_vectors {\n\t\t2\n\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,1.000000,0.000000>\n\t}\n"
            "\tuv_vectors {\n\t\t2\n\t\t<0.500000,0.750000>,\n\t\t<1.000000,0.000000>\n\t}\n"
            "\tface_indices {\n\t\t1\n\t\t<0,1,1>\n\t}\n"
            "}\n");
}

// ---- The generated models ----------------------------------------------------------

TEST_F(Models, EveryGeneratedModelLoadsWithLevelsAndOutwardFaces) {
  ASSERT_EQ(bike_model_stems().size(), 20u);
  ASSERT_TRUE(write_model_archive(data));
  file_layer_reset();
  std::vector<std::string> names = {"@startgate.rq"};
  // The names come from the bike table, so a row that refers to a model the generator does not
  // write fails here. A name used by several bikes is answered from the cache after its first
  // load.
  for (int i = 0; i < bike_info_count(); i++) {
    const bike_part_files &f = bike_info_row(i)->files;
    for (const char *n : {f.frame_model, f.fork_upper_model, f.fork_lower_model, f.swingarm_model,
                          f.front_wheel_model, f.rear_wheel_model, f.head_model, f.rider_body_model,
                          f.rider_body_fp_model, f.side_plates_model, f.front_plate_model,
                          f.rider_plate_model})
      names.push_back(n);
  }
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    model *m = model_load(name.c_str());
    ASSERT_NE(m, nullptr);
    // The plates and the start gate are excused from the level checks, but not from the bone and
    // face checks further down.
    bool plate = name.find("plate") != std::string::npos || name == "@startgate.rq";
    if (!plate) {
      // Coarser levels from 8 ft on, each a power of two farther and lighter
      // than the one before it.
      auto vertices = [](const model *level) {
        // All parts are counted together, so the comparison between levels holds even if they are
        // divided into parts differently.
        int n = 0;
        for (const model *p = level; p; p = p->next)
          n += p->vertex_count;
        return n;
      };
      ASSERT_NE(m->coarser, nullptr);
      EXPECT_LE(m->coarser->lod_distance, 16);
      int levels = 0;
      // finer trails one step behind level, so each level is compared with its neighbour and the
      // first with the full model.
      for (const model *finer = m, *level = m->coarser; level; finer = level, level = level->coarser) {
        levels++;
        int exponent = 0;
        // frexp returns a fraction of exactly 0.5 for powers of two: 16 is 0.5 * 2^5, while 12
        // would give 0.75.
        EXPECT_EQ(std::frexp(level->lod_distance, &exponent), 0.5f);
        EXPECT_GE(level->lod_distance, 8);
        EXPECT_LE(level->lod_distance, 128);
        EXPECT_GT(level->lod_distance, finer->lod_distance);
        EXPECT_LT(vertices(level), vertices(finer));
      }
      EXPECT_GE(levels, 3);
    }
    bool skinned = name.find("@rider_body") == 0 || name == "@rider_plate.rq";
    for (model *level = m; level; level = level->coarser)
      for (model *p = level; p; p = p->next) {
        EXPECT_EQ(p->bone_count, skinned ? BIKE_SKIN_POINTS : 0);
        // Counter-clockwise from outside: the face normal agrees with the vertices'.
        for (int t = 0; t < p->triangle_count; t++) {
          const int *c = p->triangles + 3 * t;
          float e1[3], e2[3], n[3] = {0, 0, 0};
          for (int k = 0; k < 3; k++) {
            e1[k] = p->positions[3 * c[1] + k] - p->positions[3 * c[0] + k];
            e2[k] = p->positions[3 * c[2] + k] - p->positions[3 * c[0] + k];
            for (int j = 0; j < 3; j++)
              n[k] += p->normals[3 * c[j] + k];
          }
          float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
          // A triangle without area has a zero face normal and fails as well, because the product
          // must be greater than 0.
          ASSERT_GT(face[0] * n[0] + face[1] * n[1] + face[2] * n[2], 0) << "triangle " << t;
        }
      }
  }
  // Reflections where a bike has chrome; the wheels are as large as the table says.
  EXPECT_TRUE(model_load("@crf450_fork_upper.rq")->env);
  EXPECT_FALSE(model_load("@crf450_swingarm.rq")->env);
  model *wheel = model_load("@front_wheel.rq");
  float reach = 0;
  // The wheel turns about x, so its radius is measured in the y-z plane. The farthest vertex lies
  // at the ring radius plus the tyre radius. This walks the vertices of the first part.
  for (int i = 0; i < wheel->vertex_count; i++)
    reach = std::fmax(reach, std::hypot(wheel->positions[3 * i + 1], wheel->positions[3 * i + 2]));
  const bike_wheel_info &w = bike_info_row(0)->front_wheel;
  EXPECT_NEAR(reach, w.ring_radius + w.tyre_radius, 1e-3);
}

} // namespace
