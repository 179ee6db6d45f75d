/*
 * Draws the terrain as triangle fans taken from a quadtree of nodes, finer near the camera and
 * where a node's error calls for it. terrain_draw works out the camera's cell and the texture
 * windows, marks active nodes in a bit array and then walks the tree from the root, where
 * terrain_draw_node skips nodes behind the camera and orders children and fans from far to near.
 * Fans are built in shared static buffers and go either to GL or to terrain_fan_capture, so
 * terrains must be drawn one at a time.
 */
#include "render/terrain_draw.h"

#include <GL/gl.h>

#include <cstring>

#include "render/groundtex_cache.h"
#include "track/loaded_track.h"
#include "track/terrain_mesh.h"

int terrain_immediate_mode = 0;
void (*terrain_fan_capture)(const terrain *t, const terrain_fan *fan) = nullptr;
long terrain_immediate_fans = 0, terrain_array_fans = 0;

void terrain_render_install() {
  terrain_hooks.create_framebuffer = groundtex_create_framebuffer;
  terrain_hooks.delete_framebuffer = groundtex_delete_framebuffer;
  terrain_hooks.build_low_detail_textures = groundtex_build_low_detail;
  terrain_hooks.create_placeholder_textures = groundtex_create_textures;
  terrain_hooks.delete_textures = groundtex_delete_textures;
}

void terrain_fog_enable() {
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, loaded_track.fog_density);
  glFogfv(GL_FOG_COLOR, loaded_track.fog_colour);
  glEnable(GL_FOG);
}

static inline void set_bit(uint8_t *bits, int i) { bits[i >> 3] |= (uint8_t)(1 << (i & 7)); }
static inline int get_bit(const uint8_t *bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }

void terrain_upkeep_step(terrain *t) {
  terrain_update_errors(t, TERRAIN_ERRORS_PER_FRAME);
  groundtex_upload_low_detail(t, 1);
}

void terrain_upkeep_full(terrain *t) {
  terrain_update_errors(t, TERRAIN_ERRORS_UNLIMITED);
  groundtex_upload_low_detail(t, 1);
  t->camera_cell[0] = -1000000;
}


// Drawing -------------------------------------------------------------------

// Per frame: the ring windows' first columns and rows, and the last binding.
static int window_x0[6], window_z0[6];
static texture_id bound_texture;
static int bound_level;
// Room for the centre and nine ring points, since a full fan repeats its first ring point to
// close. GL is given the addresses once per terrain_draw, so the buffers must stay in place while
// they are refilled.
static float fan_positions[10][3];
static float fan_texcoords[10][2];

// Even positions are the middles of a node's edges and odd ones its corners; build_fan tells them
// apart by the lowest bit.
static const int ring_offset[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

static int node_active(const terrain *t, int d, int a, int b) {
  return get_bit(t->node_active, terrain_node_index(d, a, b));
}

// Marks a node when its error exceeds the squared horizontal distance to its centre, so errors are
// in squared distance units and the camera's height plays no part. A node that fails ends the
// descent, leaving its descendants to the forced windows.
static void terrain_set_active_nodes(terrain *t, int d, int a, int b) {
  float hs = (float)(1 << (t->levels - d)) * t->spacing;
  float xc = (float)(2 * a + 1) * hs, zc = (float)(2 * b + 1) * hs;
  float dx = xc - t->camera_position[0], dz = zc - t->camera_position[2];
  if (!(t->node_error[terrain_node_index(d, a, b)] > dx * dx + dz * dz))
    return;
  set_bit(t->node_active, terrain_node_index(d, a, b));
  if (d < t->levels)
    for (int j = 0; j < 4; j++)
      terrain_set_active_nodes(t, d + 1, 2 * a + (j & 1), 2 * b + (j >> 1));
}

static texture_id node_texture(const terrain *t, int xa, int za, int level) {
  if (level < 6)
    return t->ring_textures[level][((za >> level) - window_z0[level]) & 3][((xa >> level) - window_x0[level]) & 3];
  if (!t->block_textures)
    return 0;
  // One texture per 64 x 64 cells, row by row: with 8 levels there are 4 in a row, so xa = 130 and
  // za = 70 give 1 * 4 + 2 = 6.
  return t->block_textures[(za >> 6) * (1 << (t->levels - 6)) + (xa >> 6)];
}

static void terrain_bind_node_texture(terrain *t, int d, int a, int b, int level) {
  int xa = a << (t->levels - d), za = b << (t->levels - d);
  texture_id texture = node_texture(t, xa, za, level);
  if (texture == bound_texture && level == bound_level)
    return;
  // Recorded even when capturing, because emit_captured takes the texture from here.
  bound_texture = texture;
  bound_level = level;
  if (terrain_fan_capture)
    return;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

// The ground texture a node's fans use: the finest rendered ring texture
// whose window holds the node's first tile cell, else its block texture.
static int node_texture_level(const terrain *t, int d, int a, int b) {
  int L = t->levels;
  int col = a << (L - d), row = b << (L - d);
  // A tile finer than the node would not cover it, so the search starts at the node's own size:
  // with L = 8, a node at d = 6 spans 4 cells and begins at level 2, or at
  // ground_texture_reduction if that is larger.
  int from = L - d > ground_texture_reduction ? L - d : ground_texture_reduction;
  for (int l = from; l <= 5; l++) {
    int x0 = window_x0[l], z0 = window_z0[l];
    if (col < (x0 << l) || col >= ((x0 + 4) << l) || row < (z0 << l) || row >= ((z0 + 4) << l))
      continue;
    if (t->ring_rendered[l][((row >> l) - z0) & 3][((col >> l) - x0) & 3] == 1)
      return l;
  }
  return 6;
}

// Fills the fan buffer; the vertex count.
static int build_fan(const terrain *t, int d, int a, int b, int start, int count, int level) {
  int L = t->levels, n = t->samples, h = 1 << (L - d), side = 1 << d;
  int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
  int mask = ~((2 << level) - 1);
  // Rounding the centre down gives the tile's origin: at level 2 a tile spans 8 samples, so centre
  // 12 gives 8, and x = 8..16 maps to 0..1.
  int bx = cx & mask, bz = cz & mask;
  float inv = 1.0f / (float)(2 << level);
  int v = 0;
  auto put = [&](int x, int z) {
    fan_positions[v][0] = (float)x * t->spacing;
    fan_positions[v][1] = t->heights[z * n + x];
    fan_positions[v][2] = (float)z * t->spacing;
    fan_texcoords[v][0] = (float)(x - bx) * inv;
    fan_texcoords[v][1] = (float)(z - bz) * inv;
    v++;
  };
  put(cx, cz);
  for (int i = 0; i < count; i++) {
    int k = (start + i) & 7;
    int dx = ring_offset[k][0], dz = ring_offset[k][1];
    if ((k & 1) == 0) {
      int na = a + dx, nb = b + dz;
      bool outside = na < 0 || nb < 0 || na >= side || nb >= side;
      // An inactive neighbour's ground is drawn coarser, with no vertex at this edge's middle, so
      // the point is left out here too; otherwise a crack could open along the edge. Edges on the
      // terrain's border keep theirs.
      if (!outside && !node_active(t, d, na, nb))
        continue;
    }
    put(cx + dx * h, cz + dz * h);
  }
  return v;
}

static void emit_captured(terrain *t, int vertices, int level) {
  terrain_fan fan;
  fan.count = vertices;
  // The whole buffers are copied; entries from fan.count on are leftovers, not part of this fan.
  memcpy(fan.position, fan_positions, sizeof fan.position);
  memcpy(fan.texcoord, fan_texcoords, sizeof fan.texcoord);
  fan.texture = bound_texture;
  fan.level = level;
  terrain_fan_capture(t, &fan);
}

// The one way a fan leaves: captured for tests, else drawn from the fan
// buffers, as an array or vertex by vertex ("--novertexarrays").
static void terrain_emit_fan(terrain *t, int d, int a, int b, int start, int count, int level) {
  if (count < 1)
    return;
  int vertices = build_fan(t, d, a, b, start, count, level);
  t->fan_vertices += vertices - 1;
  if (terrain_fan_capture)
    return emit_captured(t, vertices, level);
  glColor3f(1, 1, 1);
  if (!terrain_immediate_mode) {
    terrain_array_fans++;
    glDisableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_TRIANGLE_FAN, 0, vertices);
    return;
  }
  terrain_immediate_fans++;
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < vertices; i++) {
    glTexCoord2f(fan_texcoords[i][0], fan_texcoords[i][1]);
    glVertex3f(fan_positions[i][0], fan_positions[i][1], fan_positions[i][2]);
  }
  glEnd();
}

static void fan(terrain *t, int d, int a, int b, int start, int count, int level) {
  terrain_bind_node_texture(t, d, a, b, level);
  terrain_emit_fan(t, d, a, b, start, count, level);
}

// Per camera quadrant: the children from the camera's side to the far one,
// and the ring position where o0's quadrant starts.
static const int quadrant_children[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// In quadrant 1 the camera is at high x and low z: the nearest child is 1, whose part of the ring
// runs over positions 6, 7 and 0.
static const int quadrant_start[4] = {0, 6, 2, 4};

// What a node draws for each mask of active ordered children, farthest
// first: a child o0..o3, or a fan from ring position r (after s0) over n.
enum { STEP_END = 0, STEP_CHILD, STEP_FAN };
struct draw_step {
  int kind, arg, count;
};
#define C(i) {STEP_CHILD, i, 0}
#define F(r, n) {STEP_FAN, r, n}
// Relative to s0, the quadrants lie at 0..2 for o0, 2..4 for o2, 4..6 for o3 and 6..8 for o1. For
// mask 5 a fan over 4..8 fills o3 and o1, then children o2 and o0 follow. Masks 2 and 4 split one
// quadrant at its corner, half drawn before the child and half after.
static const draw_step mask_steps[16][5] = {
    {},                         // 0: the full fan, drawn apart
    {F(2, 7), C(0)},            // 1
    {F(3, 4), C(1), F(0, 4)},   // 2
    {F(2, 5), C(1), C(0)},      // 3
    {F(4, 4), C(2), F(7, 4)},   // 4
    {F(4, 5), C(2), C(0)},      // 5
    {F(4, 3), C(1), C(2), F(0, 3)},
    {F(4, 3), C(2), C(1), C(0)},
    {C(3), F(6, 7)},            // 8
    {C(3), F(6, 3), F(2, 3), C(0)},
    {C(3), C(1), F(0, 5)},
    {C(3), C(1), F(2, 3), C(0)},
    {C(3), C(2), F(6, 5)},      // 12
    {C(3), C(2), F(6, 3), C(0)},
    {C(3), C(2), C(1), F(0, 3)},
    {C(3), C(2), C(1), C(0)},
};
#undef C
#undef F

static void terrain_draw_node(terrain *t, int d, int a, int b) {
  int L = t->levels;
  float hs = (float)(1 << (L - d)) * t->spacing;
  // The box corner farthest along the view direction: if even that is behind the camera, so are
  // the node and its children. The heights are the whole terrain's range, so a node may be kept
  // needlessly but is not lost.
  float corner[3] = {(float)(2 * a + 2 * (t->view_octant & 1)) * hs,
                     t->view_octant & 2 ? t->max_height : t->min_height,
                     (float)(2 * b + (t->view_octant & 4 ? 2 : 0)) * hs};
  float dot = 0;
  for (int c = 0; c < 3; c++)
    dot += (corner[c] - t->camera_position[c]) * t->view_direction[c];
  if (dot < 0)
    return;

  int level = -1;
  auto draw_fan = [&](int start, int count) {
    if (level < 0)
      level = node_texture_level(t, d, a, b);
    fan(t, d, a, b, start, count, level);
  };
  // The full fan starts at corner 1, which build_fan never leaves out; starting at an edge middle
  // that gets dropped would leave the ring open.
  if (d == L)
    return draw_fan(1, 9);

  int h = 1 << (L - d);
  int quadrant = (t->camera_cell[0] >= (2 * a + 1) * h) | (t->camera_cell[1] >= (2 * b + 1) * h) << 1;
  const int *order = quadrant_children[quadrant];
  int s0 = quadrant_start[quadrant];
  int mask = 0;
  for (int i = 0; i < 4; i++)
    if (node_active(t, d + 1, 2 * a + (order[i] & 1), 2 * b + (order[i] >> 1)))
      mask |= 1 << i;
  if (mask == 0)
    return draw_fan(1, 9);
  for (const draw_step &s : mask_steps[mask]) {
    if (s.kind == STEP_FAN) {
      draw_fan((s0 + s.arg) & 7, s.count);
    } else if (s.kind == STEP_CHILD) {
      int j = order[s.arg];
      terrain_draw_node(t, d + 1, 2 * a + (j & 1), 2 * b + (j >> 1));
    }
  }
}

void terrain_draw(terrain *t) {
  if (!t->heights || !t->node_error || !t->node_active)
    return;
  bool gl = !terrain_fan_capture;
  bound_texture = 0;
  // No level is -1, so the first node binds even if its texture is 0.
  bound_level = -1;
  if (gl && !terrain_immediate_mode) {
    glVertexPointer(3, GL_FLOAT, 0, fan_positions);
    glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  int L = t->levels;
  t->camera_cell[0] = terrain_camera_cell(t->camera_position[0], t->spacing);
  t->camera_cell[1] = terrain_camera_cell(t->camera_position[2], t->spacing);
  t->fan_vertices = 0;
  t->view_octant = (t->view_direction[0] >= 0) + 2 * (t->view_direction[1] >= 0) + 4 * (t->view_direction[2] >= 0);
  for (int k = 0; k < 6; k++) {
    window_x0[k] = terrain_ring_first(L, k, t->camera_cell[0]);
    window_z0[k] = terrain_ring_first(L, k, t->camera_cell[1]);
  }

  memset(t->node_active, 0, (terrain_node_count(L) + 7) / 8);
  // Depths 0 to L - 6 are active from the start, so a node larger than a block has four active
  // children and draws no fan of its own; a fan therefore fits within one block texture.
  for (int i = 0; i < terrain_node_count(L - 6); i++)
    set_bit(t->node_active, i);

  // Forced windows round the camera, each grown by a node where the finer
  // window's edge meets it, so that forced nodes have active neighbours.
  int px0 = -1, pz0 = -1, px1 = -1, pz1 = -1;
  // The starting -1 is odd and matches no doubled index. If the finer window began at 6 and this
  // one begins at 3, their edges meet, so this one grows to start at 2.
  for (int l = L; l >= 1; l--) {
    int k = L - l;
    int ix = terrain_ring_first(L, k, t->camera_cell[0]);
    int iz = terrain_ring_first(L, k, t->camera_cell[1]);
    int x0 = ix - (2 * ix == px0), z0 = iz - (2 * iz == pz0);
    int x1 = ix + 4 + (2 * (ix + 4) == px1), z1 = iz + 4 + (2 * (iz + 4) == pz1);
    x0 = x0 < 0 ? 0 : x0, z0 = z0 < 0 ? 0 : z0;
    x1 = x1 > (1 << l) ? 1 << l : x1, z1 = z1 > (1 << l) ? 1 << l : z1;
    for (int b = z0; b < z1; b++)
      for (int a = x0; a < x1; a++)
        set_bit(t->node_active, terrain_node_index(l, a, b));
    px0 = x0, pz0 = z0, px1 = x1, pz1 = z1;
  }

  // Adds to the forced nodes and clears none. Marking must be complete before drawing, since
  // build_fan asks about neighbours that may be drawn later.
  terrain_set_active_nodes(t, 0, 0, 0);
  terrain_draw_node(t, 0, 0, 0);
  if (gl && !terrain_immediate_mode) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // Wraps to 1 instead of overflowing, and so skips 0.
  t->frame_counter = t->frame_counter == 2147483647 ? 1 : t->frame_counter + 1;
}
