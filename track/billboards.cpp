/*
 * Turns the items of a text file into billboards standing on the terrain, and writes them back.
 * Each item is scanned and checked, then added to the shared track lists with its height worked
 * out from the ground below. Saving writes the offset above the ground, not that height, so a
 * reloaded billboard follows the terrain. The colour travels both ways as a prefix of the texture
 * name.
 */
#include "track/billboards.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "core/texture.h"

enum { BILLBOARDS_FILE_MAX = 1 << 16 }; // items read from one file

static int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The colour of a "#rrggbb#" prefix; the texture name after it, or the name
// itself when it has none.
static const char *colour_prefix(const char *name, uint8_t rgb[3]) {
  if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
    return name;
  // All six digits are checked before any colour is written, so a bad one leaves the caller's rgb
  // as it was. "#ff8000#sign" gives 255, 128, 0 and "sign".
  int d[6];
  for (int k = 0; k < 6; k++)
    if ((d[k] = hex_digit(name[1 + k])) < 0)
      return name;
  for (int k = 0; k < 3; k++)
    rgb[k] = (uint8_t)(d[2 * k] * 16 + d[2 * k + 1]);
  return name + 8;
}

int billboard_add(float x, float y_offset, float z, float size, float aspect, const char *texture_name) {
  track_object_lists &o = track_objects;
  billboard b = {};
  b.x = x;
  b.z = z;
  b.size = size;
  b.y_offset = y_offset;
  b.aspect = aspect;
  b.r = b.g = b.b = b.a = 255;
  if (texture_name) {
    uint8_t rgb[3] = {255, 255, 255};
    const char *rest = colour_prefix(texture_name, rgb);
    b.r = rgb[0], b.g = rgb[1], b.b = rgb[2];
    if (rest[0])
      b.texture = texture_load(rest);
  }
  b.y = terrain_ground_height(x, z) + y_offset;
  // The billboard is appended last, so a failure at any step needs only the order count put back:
  // with 5 billboards that count returns to 10.
  int32_t zero = 0;
  int base = o.billboard_order.count;
  if (!dyn_array_append(&o.billboard_order, &zero) || !dyn_array_append(&o.billboard_order, &zero) ||
      !dyn_array_append(&o.billboards, &b))
    o.billboard_order.count = base; // not added: the order list keeps its two per billboard
  return o.billboards.count - 1;
}

int billboards_read(const char *folder) {
  stream *s = track_file_open(folder, "billboards", "rt", 0);
  if (!s)
    return 0;
  int added = 0, line = 1;
  static char name[1024];
  for (int item = 0; stream_skip_space(s, &line); item++) {
    float x, y, z, size, aspect;
    if (stream_scanf(s, "[ %f %f %f ] %f %f %1023s", &x, &y, &z, &size, &aspect, name) != 6) {
      // After a failed scan the stream may stand in the middle of an item, so reading stops here;
      // items with bad values were scanned whole and only they are skipped.
      console_printf("Line %d of '%s/billboards' cannot be read: the rest are skipped", line, folder);
      break;
    }
    if (item >= BILLBOARDS_FILE_MAX) {
      console_print("Too many billboards: the rest are skipped");
      break;
    }
    if (!std::isfinite(size) || !std::isfinite(aspect) || !track_point_ok(x, y, z)) {
      console_printf("Bad billboard values at line %d of '%s/billboards': skipped", line, folder);
      continue;
    }
    uint8_t rgb[3];
    const char *rest = colour_prefix(name, rgb);
    if (rest[0] && !data_file_name_ok(rest, "billboards"))
      continue;
    billboard_add(x, y, z, size, aspect, name);
    added++;
  }
  stream_delete(s);
  return added;
}

static int write_billboard(stream *s, const void *item) {
  const billboard *b = (const billboard *)item;
  const char *name = b->texture ? texture_name(b->texture) : nullptr;
  if (!name)
    return 1;
  int written = stream_printf(s, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->size, b->aspect) > 0;
  // White is what a name without a prefix means, so "#ffffff#sign" is saved as plain "sign" and
  // reads back the same.
  if (b->r == 255 && b->g == 255 && b->b == 255)
    written &= stream_printf(s, "%s\n", name) > 0;
  else
    written &= stream_printf(s, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, name) > 0;
  return written;
}

int billboards_save() {
  return track_object_list_save("billboards", &track_objects.billboards,
                                track_objects.first_file_billboard, write_billboard);
}
