// The "edinfo" file: per gradient an "add_gradient x0 z0 x1 z1" line and one
// "add_point type distance height" line per point.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/save_file.h"
#include "editor/editor.h"
#include "editor/gradients.h"
#include "track/terrain.h"

enum {
  EDINFO_LINE_MAX = 1000,
  // Far more than a track's ramps and jumps need; a hostile file stops here.
  EDINFO_GRADIENTS_MAX = 4096,
  EDINFO_POINTS_MAX = 1 << 20, // over all gradients
};

// The text after the keyword and its white space; null when the line holds
// another word.
static const char *after_keyword(const char *line, const char *word) {
  size_t n = strlen(word);
  if (strncmp(line, word, n) || (line[n] && !isspace((unsigned char)line[n])))
    return nullptr;
  line += n;
  while (isspace((unsigned char)*line))
    line++;
  return line;
}

static int all_finite(const float *v, int n) {
  for (int k = 0; k < n; k++)
    if (!std::isfinite(v[k]))
      return 0;
  return 1;
}

// Points in distance order (the file's order among equal ones), and of equal
// distances only the first: no segment has zero width.
static void tidy_points(gradient *g) {
  int n = g->points.count;
  gradient_point *p = (gradient_point *)g->points.data;
  uint8_t *t = (uint8_t *)g->types.data;
  struct entry {
    gradient_point p;
    uint8_t type;
  };
  entry *e = new entry[n > 0 ? n : 1];
  for (int i = 0; i < n; i++)
    e[i] = {p[i], t[i]};
  std::stable_sort(e, e + n, [](const entry &a, const entry &b) { return a.p.distance < b.p.distance; });
  int kept = 0;
  for (int i = 0; i < n; i++) {
    if (kept && e[i].p.distance == p[kept - 1].distance)
      continue;
    p[kept] = e[i].p;
    t[kept++] = e[i].type;
  }
  g->points.count = g->types.count = kept;
  delete[] e;
}

void edinfo_load(const char *folder) {
  gradients_free();
  if (!folder)
    return;
  char *name = path_join(folder, "/edinfo");
  stream *s = stream_new(name, "rb");
  free(name);
  if (!s)
    return;
  char line[EDINFO_LINE_MAX + 1];
  int points = 0, skipped = 0, dropping = 0; // dropping: the gradient of the points was skipped
  while (stream_gets(s, line, sizeof line)) {
    if (!strchr(line, '\n')) { // a longer line: the rest of it is not a line of its own
      int c;
      while ((c = stream_getc(s)) >= 0 && c != '\n') {
      }
    }
    const char *p = line, *rest;
    while (isspace((unsigned char)*p))
      p++;
    float v[4];
    int type;
    if ((rest = after_keyword(p, "add_gradient"))) {
      if (sscanf(rest, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4 || !all_finite(v, 4))
        continue;
      dropping = editor.gradients.count >= EDINFO_GRADIENTS_MAX;
      if (dropping) {
        editor.selected_gradient = -1; // its points go nowhere either
        skipped++;
        continue;
      }
      gradient_append(v[0], v[1], v[2], v[3]);
    } else if ((rest = after_keyword(p, "add_point"))) {
      if (dropping) {
        skipped++;
        continue;
      }
      gradient *g = gradient_selected();
      if (!g || sscanf(rest, "%d %f %f", &type, &v[0], &v[1]) != 3 || !all_finite(v, 2))
        continue;
      if (points >= EDINFO_POINTS_MAX) {
        skipped++;
        continue;
      }
      points += gradient_add_point(g, v[0], v[1], type == 1 ? GRADIENT_CURVE : GRADIENT_LINE);
    }
  }
  stream_delete(s);
  if (skipped)
    console_printf("'edinfo': %d lines past the limits skipped", skipped);
  for (int i = 0; i < editor.gradients.count; i++)
    tidy_points(dyn_array_item<gradient>(&editor.gradients, i));
}

int edinfo_save() {
  save_file f;
  stream *s = editor.t ? track_save_open(editor.t->folder, &f, "edinfo") : nullptr;
  if (!s) {
    if (!editor.t)
      console_print("Can't open 'edinfo'");
    return 0;
  }
  int written = 1;
  for (int i = 0; i < editor.gradients.count && written; i++) {
    const gradient *g = dyn_array_item<gradient>(&editor.gradients, i);
    written = stream_printf(s, "add_gradient %f %f %f %f\n", g->x0, g->z0, g->x1, g->z1) > 0;
    for (int k = 0; k < g->points.count && written; k++) {
      const gradient_point *p = dyn_array_item<gradient_point>(&g->points, k);
      written = stream_printf(s, "add_point %d %f %f\n", *dyn_array_item<uint8_t>(&g->types, k), p->distance,
                              p->height) > 0;
    }
  }
  if (!track_save_close(s, &f, "edinfo", written))
    return 0;
  if (save_file_commit(&f))
    return 1;
  console_print("Error writing 'edinfo'");
  return 0;
}
