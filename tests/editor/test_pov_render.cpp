// The exported Rabbit Hill rendered by the ray tracer: a scene of the test's
// own includes "track.pov" with a camera over the start, a light and the
// billboard macros; the render must parse and show more than the sky.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sys/wait.h>

#include "core/image_png.h"
#include "editor/pov_export.h"
#include "editor_fixture.h"
#include "file_fixture.h"
#include "track/loaded_track.h"
#include "track/terrain_images.h"

namespace {

// The billboard macros the export calls: each name once, in file order.
std::vector<std::string> billboard_macros(const std::string &pov) {
  std::vector<std::string> names;
  size_t from = pov.find("#declare billboards = union {\n"), to = pov.find("#declare ground", from);
  if (from == std::string::npos || to == std::string::npos)
    return names;
  std::string part = pov.substr(from, to - from);
  std::regex call("\n\t(\\w+)\\(\\)\n");
  for (std::sregex_iterator m(part.begin(), part.end(), call), end; m != end; ++m)
    if (std::find(names.begin(), names.end(), (*m)[1].str()) == names.end())
      names.push_back((*m)[1]);
  return names;
}

// The image files the statues' textures name, as written (quotes unescaped).
std::set<std::string> image_maps(const std::string &pov) {
  std::set<std::string> names;
  std::regex map("image_map \\{ (?:png|ppm) \"((?:[^\"\\\\]|\\\\.)*)\"");
  for (std::sregex_iterator m(pov.begin(), pov.end(), map), end; m != end; ++m)
    names.insert(std::regex_replace((*m)[1].str(), std::regex("\\\\(.)"), "$1"));
  return names;
}

struct PovRender : Editor {};

TEST_F(PovRender, RabbitHillRendersWithTheRayTracer) {
  ASSERT_EQ(system("command -v povray >/dev/null"), 0)
      << "povray is not installed; tools/deps.sh installs it (run ./test.sh as root or install it by hand)";
  load("rabbithill");
  ASSERT_EQ(key('p'), 1);
  ASSERT_EQ(status(), "Pov!");
  std::string folder = home + "rabbithill/", pov = read_file(folder + "track.pov");
  ASSERT_NE(pov.find("#declare statues = union {\n"), std::string::npos);

  // What the file names, put where the ray tracer finds it: "terrain.png"
  // made from the loaded heights (Rabbit Hill keeps its samples inside
  // "terrain.hf", so there is no image to copy), and the statues' textures
  // read through the file layer.
  const terrain *t = editor.t;
  uint16_t *samples = terrain_height_samples(t);
  ASSERT_EQ(image_write_png_gray16((folder + "terrain.png").c_str(), samples, t->samples, t->samples), 1);
  free(samples);
  std::set<std::string> maps = image_maps(pov);
  EXPECT_FALSE(maps.empty());
  for (const std::string &name : maps) {
    std::string bytes = read_name("@" + name);
    ASSERT_NE(bytes, "<none>") << name;
    make_folders_for((home + name).c_str());
    write_file(home + name, bytes);
  }

  // Billboards as flat magenta boxes lit by nothing, so that they show as
  // one exact colour; the camera looks down at the start from behind it.
  std::vector<std::string> macros = billboard_macros(pov);
  ASSERT_FALSE(macros.empty());
  std::string scene = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
  for (const std::string &name : macros)
    scene += "#macro " + name +
             "() box { <-3,0,-0.5>, <3,2,0.5> pigment { rgb <1,0,1> } finish { ambient 1 diffuse 0 } } #end\n";
  const float *start = loaded_track.start_slots[0];
  char line[512];
  snprintf(line, sizeof line,
           "camera { location <%f,%f,%f> look_at <%f,%f,%f> angle 60 }\n"
           "light_source { <%f,%f,%f> rgb 1 }\n",
           start[0] + 40, start[1] + 30, start[2] - 40, start[0], start[1], start[2], start[0] + 2000, start[1] + 4000,
           start[2] - 1000);
  scene += line;
  scene += "background { rgb <0,0,1> }\n#include \"track.pov\"\n"
           "object { ground pigment { rgb <0.4,0.6,0.2> } }\nobject { statues }\nobject { billboards }\n";

  // The ground's height where the game has it: on sample points whose
  // height differs from that of the point mirrored in z, so that a height
  // field turned the wrong way shows.
  int n = t->samples;
  std::vector<std::pair<int, int>> probes;
  for (int j = n / 8; j < n && probes.size() < 6; j += n / 8)
    for (int i = n / 8; i < n && probes.size() < 6; i += n / 8)
      if (fabsf(t->heights[j * n + i] - t->heights[(n - 1 - j) * n + i]) > 1)
        probes.push_back({i, j});
  ASSERT_GE(probes.size(), 3u);
  for (auto [i, j] : probes) {
    snprintf(line, sizeof line,
             "#debug concat(\"ground %d %d \", str(trace(ground, <%f,100000,%f>, <0,-1,0>).y, 0, 4), \"\\n\")\n", i,
             j, i * t->spacing, j * t->spacing);
    scene += line;
  }
  write_file(folder + "scene.pov", scene);

  // An ini of its own (no library path but the test's home folder) and
  // file access limited to it; one thread, a small picture.
  write_file(folder + "render.ini", "Library_Path=\"" + home + "\"\nWork_Threads=1\n");
  make_folders_for((dir / ".povray/3.7/").c_str());
  write_file(dir / ".povray/3.7/povray.conf",
             "[File I/O Security]\nrestricted\n[Shellout Security]\nforbidden\n[Permitted Paths]\nread* = " + home +
                 "\nread+write = " + folder + "\n");
  std::string command = "cd '" + folder + "' && HOME='" + dir.path + "' POVINI='" + folder +
                        "render.ini' povray +Iscene.pov +Orender.png +W160 +H120 -D -P +FN8 -V >pov.log 2>&1";
  int status = system(command.c_str());
  std::string log = read_file(folder + "pov.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_EQ(log.find("Parse Error"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cannot"), std::string::npos) << log;

  float tolerance = (t->max_height - t->min_height) / 65535 + 0.001f;
  for (auto [i, j] : probes) {
    size_t at = log.find("ground " + std::to_string(i) + " " + std::to_string(j) + " ");
    ASSERT_NE(at, std::string::npos) << log;
    float y = NAN;
    sscanf(log.c_str() + at, "ground %*d %*d %f", &y);
    EXPECT_NEAR(y, t->heights[j * n + i], tolerance) << i << " " << j;
  }

  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  ASSERT_EQ(image_read_png((folder + "render.png").c_str(), &pixels, &w, &h, &channels, nullptr), 1) << log;
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 120);
  int billboard = 0, other = 0; // other: neither the background nor a billboard
  for (int k = 0; k < w * h; k++) {
    const unsigned char *p = pixels + channels * k;
    bool magenta = p[0] == 255 && p[1] == 0 && p[2] == 255, blue = p[0] == 0 && p[1] == 0 && p[2] == 255;
    billboard += magenta;
    other += !magenta && !blue;
  }
  free(pixels);
  EXPECT_GT(other, w * h / 4) << "the ground and the statues fill much of the view";
  EXPECT_GT(billboard, 0) << "the banners and flaggers by the start are in view";
  write_file("pov_rabbithill.png", read_file(folder + "render.png")); // to look at
}

} // namespace
