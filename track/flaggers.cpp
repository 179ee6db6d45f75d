/*
 * Turns a track's flagger text into billboards and picture textures in the loaded track record.
 * The text has a fixed order: one start section, one finish section, then line flaggers until a
 * read fails. Each section is read into locals and checked before the record changes. A section
 * that parses but holds unusable values is skipped and reading goes on, while one that does not
 * parse ends the reading and keeps what was stored before it.
 */
#include "track/flaggers.h"

#include <cmath>
#include <cstring>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "core/texture.h"
#include "track/billboards.h"
#include "track/loaded_track.h"
#include "track/track_objects.h"

static const char file_name[] = "flaggers";

void flaggers_reset() {
  loaded_track_record &t = loaded_track;
  t.start_flagger = {};
  // Zeroing alone would leave billboard 0, which is a valid index, so -1 has to be set after it.
  t.start_flagger.billboard = -1;
  t.start_flagger.duration = 1;
  t.finish_flagger = {};
  t.finish_flagger.billboard = -1;
}

void line_flaggers_free() { dyn_array_free(&loaded_track.line_flaggers); }

void line_flaggers_create() {
  line_flaggers_free();
  loaded_track.line_flaggers = dyn_array_of(sizeof(line_flagger));
}

// Reads n picture names; 1 when all were read, *usable when every one is a
// safe data name.
static int read_names(stream *s, char (*names)[1024], int n, bool *usable) {
  *usable = true;
  // A bad name does not stop the loop: the remaining names must still be consumed so that the
  // stream stands at the next section.
  for (int k = 0; k < n; k++) {
    if (stream_scanf(s, " %1023s ", names[k]) != 1)
      return 0;
    if (!data_file_name_ok(names[k], file_name))
      *usable = false;
  }
  return 1;
}

static void skipped(const char *which) { console_printf("Bad %s flagger in '%s': skipped", which, file_name); }

void flaggers_read(const char *name) {
  stream *s = stream_new(name, "rt");
  if (!s)
    return;
  loaded_track_record &t = loaded_track;
  static char names[5][1024];
  bool usable;
  float v[9];
  // v[0..2] is the start of the walk, v[3..5] its end, v[6] and v[7] go to the billboard, and v[8]
  // is the duration.
  if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                   &v[6], &v[7], &v[8]) != 9 ||
      !read_names(s, names, 5, &usable)) {
    stream_delete(s);
    return;
  }
  if (!usable || !floats_finite(v, 9)) {
    skipped("start");
  } else {
    start_flagger_record &f = t.start_flagger;
    memcpy(f.from, v, sizeof f.from);
    memcpy(f.to, v + 3, sizeof f.to);
    f.duration = v[8];
    f.billboard = billboard_add(v[0], v[1], v[2], v[6], v[7], names[0]);
    for (int k = 0; k < 5; k++)
      f.textures[k] = texture_load(names[k]);
  }

  if (stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
      !read_names(s, names, FINISH_PICTURES, &usable)) {
    stream_delete(s);
    return;
  }
  if (!usable || !floats_finite(v, 5)) {
    skipped("finish");
  } else {
    finish_flagger_record &f = t.finish_flagger;
    f.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], names[0]);
    for (int k = 0; k < FINISH_PICTURES; k++)
      f.textures[k] = texture_load(names[k]);
  }

  for (;;) {
    int watched[4];
    // The end of the file also lands here, as a count other than 9, and is the normal way out of
    // the loop.
    if (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &watched[0],
                     &watched[1], &watched[2], &watched[3]) != 9 ||
        !read_names(s, names, 2, &usable))
      break;
    if (!usable || !floats_finite(v, 5)) {
      skipped("line");
      continue;
    }
    if (t.line_flaggers.count >= LINE_FLAGGERS_MAX) {
      console_printf("More than %d line flaggers in '%s': the rest are skipped", LINE_FLAGGERS_MAX, file_name);
      break;
    }
    line_flagger f;
    for (int k = 0; k < 4; k++) {
      // Limits each entry to -1 .. checkpoint_count - 1. With 10 checkpoints, -5 becomes -1 and 12
      // becomes 9; with none, every entry becomes -1.
      int w = watched[k] < -1 ? -1 : watched[k];
      f.watched[k] = w > t.checkpoint_count - 1 ? t.checkpoint_count - 1 : w;
    }
    f.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], names[0]);
    f.normal = texture_load(names[0]);
    f.alert = texture_load(names[1]);
    dyn_array_append(&t.line_flaggers, &f);
  }
  stream_delete(s);
}
