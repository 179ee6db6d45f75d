// The track written as a POV-Ray scene: identifiers, the statues' meshes and
// matrices, the billboards, the ground, and a write that fails.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "editor/pov_export.h"
#include "editor_fixture.h"
#include "track/billboards.h"
#include "track/statues.h"

namespace {

// The name is taken from the last slash on, and that slash becomes the leading "_"; "@flag.v2.png"
// has none and gives "flag_v2". The last extension goes, and other characters turn into "_" byte
// by byte, so a two-byte letter gives two. A leading digit gets a "_" before it, and an empty name
// becomes "_".
TEST(PovIdentifier, FileNamesBecomeIdentifiers) {
  struct { const char *name, *identifier; } cases[] = {
      {"@models/tree-2.rq", "_tree_2"}, {"3d.rq", "_3d"},           {"@models/tree", "_tree"},
      {"a.b/c", "_c"},                  {"@flag.v2.png", "flag_v2"}, {"@m/b\xc3\xa4um.rq", "_b__um"},
      {"@.rq", "_"},
  };
  for (auto c : cases)
    EXPECT_EQ(pov_identifier(c.name), c.identifier) << c.name;
}

int count_of(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// Exports land in the home folder and are read back as text. Files made with put_texture need a
// file_index_build before a statue or billboard names them.
struct PovExport : Editor {
  std::string pov(const char *folder) { return read_file(home + folder + "/track.pov"); }
  // A 2 x 2 PPM under the home folder, as "@" + path.
  std::string put_texture(const std::string &path) {
    // 2 * 2 pixels of 3 bytes make the 12. The content is PPM whatever the extension, since the
    // tests look at the name.
    Files::put("home/Quorvel/" + path, "P6\n2 2\n255\n" + std::string(12, '\x80'));
    return "@" + path;
  }
};

TEST_F(PovExport, ATrackWithoutStatuesWritesTheBillboardsAndTheGround) {
  load("testoval");
  for (int i = 0; i < track_objects.statues.count; i++)
    shape_instance_free(dyn_array_item<statue>(&track_objects.statues, i)->shape);
  // The shapes are released first, because a count of 0 forgets the pointers to them. Without
  // statues the expected text has no statues union at all.
  track_objects.statues.count = 0;
  track_objects.billboards.count = 0;
  std::string flag = put_texture("pov/flag.ppm");
  file_index_build();
  billboard_add(10, 3, 20, 6, 2, flag.c_str());
  // Without a texture there is no identifier to place, so this billboard is missing from the
  // expected union.
  billboard_add(30, 1, 40, 6, 2, nullptr);
  billboard_add(50, 2, 60, 6, 2, ("#ff8000#" + flag).c_str());
  terrain *t = editor.t;
  t->min_height = -2;
  // 5.5 - (-2) = 7.5 becomes the vertical scale and -2 the shift, so the height field spans the
  // ground's range.
  t->max_height = 5.5f;
  const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, 0);
  const billboard *c = dyn_array_item<billboard>(&track_objects.billboards, 2);

  EXPECT_EQ(key('p'), 1);
  EXPECT_EQ(status(), "Pov!");
  char expected[2048];
  snprintf(expected, sizeof expected,
           "#declare billboards = union {\n"
           "object {\n\t_flag()\n\ttranslate <10.000000,%f,20.000000>\n}\n"
           "object {\n\t_flag()\n\ttranslate <50.000000,%f,60.000000>\n}\n"
           "}\n"
           "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
           "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,7.500000,%f>\n"
           "\ttranslate <0,-2.000000,0>\n}\n",
           b->y, c->y, t->world_size, t->world_size);
  EXPECT_EQ(pov("testoval"), expected);
  EXPECT_NE(access((home + "testoval/track.pov.new").c_str(), F_OK), 0);
}

TEST_F(PovExport, StatuesShareMeshesKeepTheirOwnAndTurnAsInTheGame) {
  load("testoval");
  for (int i = 0; i < track_objects.statues.count; i++)
    shape_instance_free(dyn_array_item<statue>(&track_objects.statues, i)->shape);
  track_objects.statues.count = 0;
  track_objects.billboards.count = 0;
  std::string bale = read_file(std::string(QV_DATA_DIR) + "rabbithill/haybale.rq");
  ASSERT_FALSE(bale.empty());
  // One model under two paths: both names reduce to _tree, so the second mesh needs the suffix _2
  // to stay apart.
  Files::put("home/Quorvel/a/tree.rq", bale);
  Files::put("home/Quorvel/b/tree.rq", bale);
  std::string upper = put_texture("a/bark.PPM"), lower = put_texture("a/wood.ppm"),
              quoted = put_texture("a/b\"ark.png");
  file_index_build();
  statue_add(10, 0, 10, 0, "@a/tree.rq", upper.c_str(), nullptr);
  // Same model as the first but another texture: the mesh is shared, while each statue brings its
  // own image map.
  statue_add(20, 0, 20, 0, "@a/tree.rq", lower.c_str(), nullptr);
  statue_add(30, 0, 30, 0, "@b/tree.rq", quoted.c_str(), nullptr);
  statue_add(40, 0, 40, 0, nullptr, nullptr, nullptr);
  ASSERT_EQ(track_objects.statues.count, 4);
  // A quarter turn about z: the model's x axis points up.
  const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  statue *first = dyn_array_item<statue>(&track_objects.statues, 0);
  memcpy(first->rotation, turn, sizeof turn);

  ASSERT_EQ(export_track_pov(), 1);
  std::string text = pov("testoval");
  EXPECT_EQ(count_of(text, "#declare _tree = mesh2 {\n"), 1);
  EXPECT_EQ(count_of(text, "#declare _tree_2 = mesh2 {\n"), 1) << "the other folder's tree keeps its mesh";
  EXPECT_EQ(count_of(text, "\tobject {\n\t\t_tree\n"), 2);
  EXPECT_EQ(count_of(text, "\tobject {\n\t\t_tree_2\n"), 1);
  EXPECT_EQ(count_of(text, "\tobject {\n"), 3) << "a statue without a model is left out";
  // POV-Ray reads a scene from top to bottom, so a mesh has to be declared before the union that
  // uses it.
  EXPECT_LT(text.find("#declare _tree_2"), text.find("#declare statues = union {\n"));
  EXPECT_EQ(count_of(text, "image_map { png \"a/bark.PPM\"} }"), 1) << "the suffix test is exact";
  EXPECT_EQ(count_of(text, "image_map { ppm \"a/wood.ppm\"} }"), 1);
  EXPECT_EQ(count_of(text, "image_map { png \"a/b\\\"ark.png\"} }"), 1) << "the quote is escaped";

  // POV-Ray takes the images of x, y and z in turn: they must be where ours
  // sends the model's axes.
  size_t at = text.find("\t\tmatrix <");
  ASSERT_NE(at, std::string::npos);
  float p[12];
  ASSERT_EQ(sscanf(text.c_str() + at, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f>", &p[0], &p[1], &p[2],
                   &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &p[10], &p[11]),
            12);
  // Three unlike numbers tell a matrix from its transpose: ours gives (0.7, 0.3, 2), while
  // rotation written out unchanged would give -0.7 first.
  const float v[3] = {0.3f, -0.7f, 2};
  for (int r = 0; r < 3; r++) {
    float ours = turn[3 * r] * v[0] + turn[3 * r + 1] * v[1] + turn[3 * r + 2] * v[2];
    float theirs = p[r] * v[0] + p[3 + r] * v[1] + p[6 + r] * v[2];
    EXPECT_FLOAT_EQ(theirs, ours) << r;
  }
  char translate[128];
  snprintf(translate, sizeof translate, "\t\ttranslate <10.000000,%f,10.000000>\n\t}\n", first->y);
  // The comparison starts right after the matrix line. POV-Ray applies transformations in order,
  // so the turn has to come before the shift.
  EXPECT_EQ(text.compare(at + text.substr(at).find('\n') + 1, strlen(translate), translate), 0);
}

TEST_F(PovExport, RabbitHillIsWrittenWhole) {
  load("rabbithill");
  const track_object_lists &o = track_objects;
  int modelled = 0, textured = 0;
  for (int i = 0; i < o.statues.count; i++)
    modelled += dyn_array_item<statue>(&o.statues, i)->model != nullptr;
  for (int i = 0; i < o.billboards.count; i++)
    textured += texture_name(dyn_array_item<billboard>(&o.billboards, i)->texture) != nullptr;
  ASSERT_GE(modelled, 2);
  ASSERT_GE(textured, 2);

  EXPECT_EQ(key('p'), 1);
  EXPECT_EQ(status(), "Pov!");
  std::string text = pov("rabbithill");
  EXPECT_EQ(count_of(text, "#declare _haybale = mesh2 {\n"), 1) << "the bales share one mesh";
  EXPECT_EQ(count_of(text, "\tobject {\n"), modelled);
  // Two tabs mark a statue's translate; the billboards and the ground indent theirs by one.
  EXPECT_EQ(count_of(text, "\t\ttranslate <"), modelled);
  EXPECT_EQ(count_of(text, "()\n\ttranslate <"), textured);
  EXPECT_EQ(count_of(text, "#declare ground = height_field {\n"), 1);
  EXPECT_EQ(count_of(text, "{"), count_of(text, "}"));
  // Every number is finite.
  std::istringstream words(text);
  // A float that is not finite prints as nan or inf, with or without a sign.
  for (std::string w; words >> w;)
    for (const char *bad : {"nan", "inf"})
      EXPECT_EQ(w.find(bad), std::string::npos) << w;
  EXPECT_EQ(access((std::string(QV_DATA_DIR) + "rabbithill/track.pov").c_str(), F_OK), -1)
      << "written into the home copy only";
}

TEST_F(PovExport, AFailedWriteIsReportedAndKeepsTheOldFile) {
  load("testoval");
  std::string file = home + "testoval/track.pov";
  key('p');
  ASSERT_EQ(status(), "Pov!");
  std::string old = read_file(file);

  // The temporary cannot be opened...
  mkdir((file + ".new").c_str(), 0755);
  // A directory under the temporary's name makes opening it for writing fail.
  key('p');
  EXPECT_EQ(status(), "Pov failed!");
  EXPECT_TRUE(printed("Can't open 'track.pov'"));
  rmdir((file + ".new").c_str());
  // ...or it cannot take the writes.
  ASSERT_EQ(symlink("/dev/full", (file + ".new").c_str()), 0);
  // /dev/full can be opened but refuses data as a full disk does. Buffered output may not meet the
  // error until it is flushed, so success is known only after that.
  key('p');
  EXPECT_EQ(status(), "Pov failed!");
  EXPECT_TRUE(printed("Error writing 'track.pov'"));
  EXPECT_EQ(read_file(file), old);
  // access follows links and /dev/full exists, so a failure here means that the link itself was
  // removed.
  EXPECT_NE(access((file + ".new").c_str(), F_OK), 0);
}

} // namespace
