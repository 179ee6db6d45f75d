/*
 * Draws the track's billboards as upright quads turned to the camera, blended from far to near.
 * draw_billboards has billboard_order filter and sort them into an index list ended by -1, lets
 * billboard_batch bring equal textures together, and then walks the list, starting a new quad
 * batch at each texture change. The list's second half is scratch for the sort, so it needs two
 * ints per billboard.
 */
#include "render/billboard_sort.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/gl_caps.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/texture_upload.h"
#include "track/loaded_track.h"

// Keys are depths in 1/1024 ft, offset so that points up to 16384 ft behind
// the eye's plane stay positive.
static const double KEY_SCALE = 1024, KEY_OFFSET = 16777216;
static const double KEY_MAX = 2147483647;

// A depth of 0 gives 16777216 and a depth of -2 ft gives 16775168, so a larger key means further
// along the view's back axis.
static double key_of(double depth) {
  double k = std::floor(depth * KEY_SCALE + KEY_OFFSET);
  // Far beyond the eye (or a huge coordinate) would overflow an int; behind
  // by more than 16384 ft would go negative and sort after the near ones.
  return k < 0 ? 0 : k > KEY_MAX ? KEY_MAX : k;
}

int billboard_order(billboard *list, int count, int particle_count, int *order, const float eye[3],
                    const float rotation[9]) {
  // The third column is the camera's back axis, so depth grows towards the viewer. Ascending keys
  // are therefore farthest first, and a key below the camera's own lies in front of it.
  double v[3] = {rotation[2], rotation[5], rotation[8]};
  double camera_key = key_of(v[0] * eye[0] + v[1] * eye[1] + v[2] * eye[2]);
  int n = 0;
  for (int i = 0; i < count; i++) {
    billboard &b = list[i];
    if (b.texture == 0 || b.a == 0)
      continue;
    // A particle of size 2 and aspect 1 counts as 2 ft nearer, which is 2048 key steps. One closer
    // than that to the camera plane is dropped.
    double e = i < particle_count ? (double)b.size * b.aspect : 0;
    double depth = v[0] * b.x + v[1] * b.y + v[2] * b.z + e;
    if (!std::isfinite(depth))
      continue; // an exploded particle has no place in the order
    double key = key_of(depth);
    b.sort_key = (int32_t)key;
    if (key < camera_key)
      order[n++] = i;
  }
  // Four stable passes over the key's bytes, between the two halves.
  int *from = order, *to = order + count;
  // The passes swap the two halves, and because their number is even the result ends in the first
  // half, where callers read it.
  for (int shift = 0; shift < 32; shift += 8) {
    int start[256] = {0};
    for (int k = 0; k < n; k++)
      start[((uint32_t)list[from[k]].sort_key >> shift) & 255]++;
    // Turns counts into first slots: counts 2, 0, 3 become 0, 2, 2.
    int sum = 0;
    for (int d = 0; d < 256; d++) {
      int c = start[d];
      start[d] = sum;
      sum += c;
    }
    for (int k = 0; k < n; k++)
      to[start[((uint32_t)list[from[k]].sort_key >> shift) & 255]++] = from[k];
    int *t = from;
    from = to;
    to = t;
  }
  order[n] = -1;
  return n;
}

int billboard_right(const float rotation[9], float right[2]) {
  // The back axis laid flat and turned a quarter: components 4 and 3 give the unit vector (0.6,
  // -0.8).
  double m2 = rotation[2], m8 = rotation[8];
  double len2 = m8 * m8 + m2 * m2;
  if (!(len2 > 0))
    return 0;
  double len = std::sqrt(len2);
  right[0] = (float)(m8 / len);
  right[1] = (float)(-m2 / len);
  return 1;
}

// The billboard's ends in the ground plane as seen from the eye.
static void ends(const billboard &b, const float eye[3], const float right[2], double l[2],
                 double r[2]) {
  double h = (double)b.size * b.aspect / 2;
  double x = (double)b.x - eye[0], z = (double)b.z - eye[2];
  l[0] = x - right[0] * h;
  l[1] = z - right[1] * h;
  r[0] = x + right[0] * h;
  r[1] = z + right[1] * h;
}

static double cross(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Their left-right extents seen from the eye overlap.
static bool conflict(const billboard &c, const billboard &j, const float eye[3],
                     const float right[2]) {
  double lc[2], rc[2], lj[2], rj[2];
  ends(c, eye, right, lc, rc);
  ends(j, eye, right, lj, rj);
  // A negative cross product puts the second point left of the first. Extents that merely touch do
  // not conflict.
  return cross(rj, lc) < 0 && cross(rc, lj) < 0;
}

void billboard_batch(const billboard *list, int *order, const float eye[3], const float right[2],
                     int window) {
  if (window <= 1)
    return;
  for (int v = 0; order[v] != -1; v++) {
    const billboard &base = list[order[v]];
    int found = 0;
    for (int w = 1; w < window && order[v + w] != -1; w++)
      if (list[order[v + w]].texture == base.texture) {
        found = w;
        break;
      }
    if (!found)
      continue;
    // The match may jump ahead only if it overlaps none of the billboards it passes, as blending
    // depends on their order.
    const billboard &c = list[order[v + found]];
    bool blocked = false;
    for (int j = 1; j < found && !blocked; j++)
      blocked = conflict(c, list[order[v + j]], eye, right);
    if (blocked)
      continue;
    int moved = order[v + found];
    // Textures A, B, C, A with a window of 4 become A, A, B, C: two entries shift, then the match
    // fills the gap.
    memmove(order + v + 2, order + v + 1, sizeof(int) * (found - 1));
    order[v + 1] = moved;
  }
}

void draw_billboards(const float eye[3], const float rotation[9]) {
  int count = track_objects.billboards.count;
  if (count <= 0 || track_objects.billboard_order.count < 2 * count)
    return;
  billboard *list = dyn_array_item<billboard>(&track_objects.billboards, 0);
  int *order = dyn_array_item<int>(&track_objects.billboard_order, 0);
  int particles = count < TRACK_PARTICLE_BILLBOARDS ? count : TRACK_PARTICLE_BILLBOARDS;
  billboard_order(list, count, particles, order, eye, rotation);
  float right[2];
  if (!billboard_right(rotation, right))
    return;
  billboard_batch(list, order, eye, right, setting_billboard_optimize_lookahead);

  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Blended quads must not write depth, or they could hide others drawn after them.
  glDepthMask(GL_FALSE);
  texture_id current = 0;
  bool open = false;
  int drawn = 0;
  for (; order[drawn] != -1; drawn++) {
    const billboard &b = list[order[drawn]];
    if (b.texture != current) {
      if (open)
        glEnd();
      render_bind_texture(b.texture);
      current = b.texture;
      glBegin(GL_QUADS);
      open = true;
    } else if (!open) {
      glBegin(GL_QUADS);
      open = true;
    }
    float h = b.size * b.aspect / 2;
    float dx = right[0] * h, dz = right[1] * h;
    glColor4ub(b.r, b.g, b.b, b.a);
    glTexCoord2f(0, 1);
    glVertex3f(b.x - dx, b.y, b.z - dz);
    glTexCoord2f(1, 1);
    glVertex3f(b.x + dx, b.y, b.z + dz);
    glTexCoord2f(1, 0);
    glVertex3f(b.x + dx, b.y + b.size, b.z + dz);
    glTexCoord2f(0, 0);
    glVertex3f(b.x - dx, b.y + b.size, b.z - dz);
  }
  if (open)
    glEnd();
  render_stats.billboards = drawn;
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}
