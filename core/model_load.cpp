// Reading RQ files into part chains, tangents, and the POV-Ray export.
#include <cmath>
#include <cstring>

#include "core/dyn_array.h"
#include "core/load_budget.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/stream.h"
#include "platform/log.h"

namespace {

enum read_result { PART_OK, PART_UNREADABLE, PART_BAD };

// The block of a part without its name.
size_t part_bytes(int vertices, int triangles, int bones) {
  // Each vertex has nine shape floats (position, normal, tangent), held twice in a skinned part:
  // the shape drawn and the bind pose. With 4 vertices, 2 triangles and 2 bones, shape is 8, which
  // gives 72 + 8 + 8 = 88 floats and 6 ints after the record. make_part lays out its block by the
  // same sums, so the two must change together.
  size_t vc = (size_t)vertices, shape = bones ? 2 * vc : vc;
  return sizeof(model) + sizeof(float) * (9 * shape + 2 * vc + (size_t)bones * vc) + sizeof(int) * 3 * (size_t)triangles;
}

// The arrays grow with what the file actually delivers, so a count the file
// does not back with data never turns into a large allocation. The counts are
// bounded before reading, so an append never meets the array's own limit.
struct part_source {
  float material, strength, r, g, b;
  int vertex_count, triangle_count;
  dyn_array positions = dyn_array_of(3 * sizeof(float)), normals = dyn_array_of(3 * sizeof(float));
  dyn_array texcoords = dyn_array_of(2 * sizeof(float)), weights = dyn_array_of(sizeof(float));
  dyn_array triangles = dyn_array_of(sizeof(int));
  // model_read declares a source inside its loop, so the arrays go at the end of every round,
  // including the rounds left by break. make_part therefore has to copy from them, not keep their
  // pointers.
  ~part_source() {
    dyn_array_free(&positions);
    dyn_array_free(&normals);
    dyn_array_free(&texcoords);
    dyn_array_free(&weights);
    dyn_array_free(&triangles);
  }
};

int read_float(stream *s, float *v) { return stream_scanf(s, "%f", v) == 1; }

// PART_UNREADABLE when the data ends or does not parse (that ends the part
// list); PART_BAD when it parses but breaks the counts or is not finite.
// *budget is what the file may still take; the part's counts are charged to
// it before its vertices are read.
read_result read_part(stream *s, const char *name, int bones, int headerless, part_source *p, size_t *budget) {
  if (headerless) {
    if (stream_scanf(s, "%d %d", &p->vertex_count, &p->triangle_count) != 2)
      return PART_UNREADABLE;
    p->material = 32;
    p->strength = 1;
    p->r = p->g = p->b = 1;
  } else if (stream_scanf(s, "%f %f %f %f %f %d %d", &p->material, &p->strength, &p->r, &p->g,
                          &p->b, &p->vertex_count, &p->triangle_count) != 7) {
    return PART_UNREADABLE;
  }
  // This has to come before part_bytes, which casts the counts to size_t: a negative one would
  // turn into a huge size.
  if (p->vertex_count < 0 || p->triangle_count < 0 || p->vertex_count > MODEL_MAX_COUNT ||
      p->triangle_count > MODEL_MAX_COUNT) {
    ravn_log("Warning: %.900s: bad vertex or triangle count\n", name);
    return PART_BAD;
  }
  size_t bytes = part_bytes(p->vertex_count, p->triangle_count, bones);
  if (bytes > *budget) {
    ravn_log("Warning: %.900s refused: its parts pass %d MiB\n", name, (int)(MODEL_MAX_BYTES >> 20));
    return PART_BAD;
  }
  *budget -= bytes;
  if (!std::isfinite(p->material) || !std::isfinite(p->strength) || !std::isfinite(p->r) ||
      !std::isfinite(p->g) || !std::isfinite(p->b)) {
    ravn_log("Warning: %.900s: bad material\n", name);
    return PART_BAD;
  }
  float w[MODEL_MAX_BONES];
  for (int i = 0; i < p->vertex_count; i++) {
    // In file order: position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7. The
    // bone weights follow on from these.
    float v[8];
    for (float &x : v)
      if (!read_float(s, &x))
        return PART_UNREADABLE;
    for (int k = 0; k < bones; k++)
      if (!read_float(s, &w[k]))
        return PART_UNREADABLE;
    // Weights are scaled to sum to 1, so 2 and 6 become 0.25 and 0.75. A sum of exactly 0 gives
    // each bone an equal share instead of dividing by zero. Without bones these loops do nothing.
    double sum = 0;
    for (int k = 0; k < bones; k++)
      sum += w[k];
    for (int k = 0; k < bones; k++)
      w[k] = sum == 0 ? 1.0f / bones : (float)(w[k] / sum);
    bool finite = true;
    for (float x : v)
      finite = finite && std::isfinite(x);
    // Tested after the division, so a sum that is not finite shows up here as well.
    for (int k = 0; k < bones; k++)
      finite = finite && std::isfinite(w[k]);
    if (!finite) {
      ravn_log("Warning: %.900s: bad number in vertex %d\n", name, i);
      return PART_BAD;
    }
    // The second texture coordinate is flipped: 0.25 in the file is stored as 0.75.
    float uv[2] = {v[6], 1 - v[7]};
    dyn_array_append(&p->positions, v);
    dyn_array_append(&p->normals, v + 3);
    dyn_array_append(&p->texcoords, uv);
    for (int k = 0; k < bones; k++)
      dyn_array_append(&p->weights, &w[k]);
  }
  for (int i = 0; i < 3 * p->triangle_count; i++) {
    int index;
    if (stream_scanf(s, "%d", &index) != 1)
      return PART_UNREADABLE;
    // Tangents, drawing and export index the vertex arrays with these numbers unchecked, so this
    // test is what keeps them in range. In a part with no vertices every index fails it.
    if (index < 0 || index >= p->vertex_count) {
      ravn_log("Warning: %.900s: triangle index %d out of range\n", name, index);
      return PART_BAD;
    }
    dyn_array_append(&p->triangles, &index);
  }
  return PART_OK;
}

// One block: the record, its arrays and its name.
model *make_part(const char *name, int bones, int headerless, const part_source *p) {
  // The block holds, in order, the record, positions, normals, tangents, texcoords, weights,
  // triangles and name. A single free of the record releases them all, and none of the inner
  // pointers may be freed or reallocated alone.
  size_t vc = (size_t)p->vertex_count, tc = (size_t)p->triangle_count;
  size_t shape = bones ? 2 * vc : vc; // skinned parts keep the bind pose after the shape
  size_t floats = 3 * shape * 3 + 2 * vc + (size_t)bones * vc;
  size_t name_size = strlen(name) + 1;
  size_t size = part_bytes(p->vertex_count, p->triangle_count, bones) + name_size;
  char *block = (char *)xmalloc(size);
  // Only the record is cleared, which leaves next, coarser and display_list empty. The arrays are
  // filled below.
  memset(block, 0, sizeof(model));
  model *m = (model *)block;
  float *f = (float *)(block + sizeof(model));
  m->positions = f;
  m->normals = f + 3 * shape;
  m->tangents = f + 6 * shape;
  m->texcoords = f + 9 * shape;
  m->weights = bones ? m->texcoords + 2 * vc : nullptr;
  m->triangles = (int *)(f + floats);
  // The name comes last because characters need no alignment; placed earlier, it could misalign
  // the floats or ints.
  char *stored_name = (char *)(m->triangles + 3 * tc);
  memcpy(stored_name, name, name_size);
  m->name = stored_name;
  m->vertex_count = p->vertex_count;
  m->triangle_count = p->triangle_count;
  m->bone_count = bones;
  m->material = p->material;
  m->r = p->r;
  m->g = p->g;
  m->b = p->b;
  // Strength counts only for the negative materials, where it becomes the alpha; an ordinary part
  // gets alpha 1 whatever the file says.
  m->a = p->material >= 0 ? 1 : p->strength;
  m->env = p->material == MODEL_MATERIAL_ENV;
  m->headerless = headerless;
  if (vc) {
    memcpy(m->positions, p->positions.data, sizeof(float) * 3 * vc);
    memcpy(m->normals, p->normals.data, sizeof(float) * 3 * vc);
    memcpy(m->texcoords, p->texcoords.data, sizeof(float) * 2 * vc);
    if (bones)
      memcpy(m->weights, p->weights.data, sizeof(float) * bones * vc);
  }
  if (tc)
    memcpy(m->triangles, p->triangles.data, sizeof(int) * 3 * tc);
  // Needs positions, texcoords and triangles in place, and for a skinned part it also fills the
  // bind pose half.
  model_part_compute_tangents(m);
  return m;
}

} // namespace

static const float tangent_fallback[3] = {1, 0, 0};

// Sums a tangent from each triangle into its three corners, then normalises, so vertices shared by
// triangles get a blend. For a skinned part it ends by copying the current shape over the bind
// pose, so it must run before model_part_skin has moved the vertices.
void model_part_compute_tangents(model *part) {
  const double tiny = 1.0 / (1 << 20);
  int vc = part->vertex_count;
  memset(part->tangents, 0, sizeof(float) * 3 * vc);
  for (int t = 0; t < part->triangle_count; t++) {
    const int *c = part->triangles + 3 * t;
    const float *P = part->positions + 3 * c[0], *Q = part->positions + 3 * c[1],
                *R = part->positions + 3 * c[2];
    const float *tp = part->texcoords + 2 * c[0], *tq = part->texcoords + 2 * c[1],
                *tr = part->texcoords + 2 * c[2];
    double e1[3], e2[3], T[3];
    for (int k = 0; k < 3; k++) {
      e1[k] = Q[k] - P[k];
      e2[k] = R[k] - P[k];
    }
    double du1 = tq[0] - tp[0], dv1 = tq[1] - tp[1];
    double du2 = tr[0] - tp[0], dv2 = tr[1] - tp[1];
    // Twice the signed area of the triangle in texture space. Near zero, the texture gives no
    // usable direction and the division below would blow up.
    double det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) >= tiny) {
      double B[3];
      for (int k = 0; k < 3; k++) {
        // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B. With du1 = dv2 = 1 and dv1 = du2 = 0,
        // det is 1, T is e1 and B is e2.
        T[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        B[k] = (e2[k] * du1 - e1[k] * du2) / det;
      }
      double tb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
      double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0]};
      // T x B points against the face normal where the texture is mirrored, and T is then turned
      // round. With du1 = -1, dv2 = 1 and the others 0, det is -1 and T comes out as -e1, which
      // this makes e1 again.
      if (tb[0] * n[0] + tb[1] * n[1] + tb[2] * n[2] <= 0)
        for (double &x : T)
          x = -x;
    } else {
      double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
      double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
      // Without a usable texture direction the longer edge stands in, cut to length tiny so that
      // it hardly shifts the sum at a vertex shared with a properly mapped triangle. If both edges
      // have no length, the x axis is used.
      const double *e = l1 >= l2 ? e1 : e2;
      double l = l1 >= l2 ? l1 : l2;
      if (l > 0)
        for (int k = 0; k < 3; k++)
          T[k] = e[k] / l * tiny;
      else
        T[0] = tiny, T[1] = T[2] = 0;
    }
    for (int corner = 0; corner < 3; corner++)
      for (int k = 0; k < 3; k++)
        part->tangents[3 * c[corner] + k] += (float)T[k];
  }
  // A vertex that belongs to no triangle still has a zero sum here, hence the fallback direction.
  for (int i = 0; i < vc; i++)
    normalise3(part->tangents + 3 * i, tangent_fallback);
  if (part->bone_count) {
    memcpy(part->positions + 3 * vc, part->positions, sizeof(float) * 3 * vc);
    memcpy(part->normals + 3 * vc, part->normals, sizeof(float) * 3 * vc);
    memcpy(part->tangents + 3 * vc, part->tangents, sizeof(float) * 3 * vc);
  }
}

void model_normalise(float *v, const float fallback[3]) { normalise3(v, fallback); }

// Follows next only, which is enough for a chain just read: its parts have no coarser level and no
// display list yet. model_free handles both.
static void free_parts(model *m) {
  while (m) {
    model *next = m->next;
    free(m);
    m = next;
  }
}

// Returns the first part of a chain in file order, or null when the file does not open, its header
// is wrong, no part could be read, a part is bad or the load budget refuses it. A first character
// other than R means a headerless file, which holds a single part without bones.
model *model_read(const char *name) {
  stream *s = stream_new(name, "rb");
  if (!s)
    return nullptr;
  int bones = 0, headerless = 0;
  bool ok = true;
  int c = stream_getc(s);
  if (c == 'R') {
    int version = 0;
    char skeleton[1024];
    ok = stream_getc(s) == 'Q' && stream_scanf(s, "%d", &version) == 1;
    if (ok && version == 2) {
      // The width 1023 leaves room for the terminator in skeleton. The word is read to step past
      // it and is not kept.
      ok = stream_scanf(s, "%d %1023s", &bones, skeleton) == 2;
      if (ok && (bones < 0 || bones > MODEL_MAX_BONES)) {
        ravn_log("Warning: %.900s: bad bone count %d\n", name, bones);
        ok = false;
      }
    } else if (version != 1) {
      ok = false;
    }
  } else {
    // The character already belongs to the vertex count, so it must go back before read_part scans
    // the number.
    s->pushed_back = c;
    headerless = 1;
  }

  model *first = nullptr, *last = nullptr;
  size_t budget = MODEL_MAX_BYTES;
  while (ok) {
    part_source source;
    read_result r = read_part(s, name, bones, headerless, &source, &budget);
    if (r == PART_BAD) {
      // A file that breaks its own counts is not drawn at all.
      free_parts(first);
      first = nullptr;
      break;
    }
    // This is also how a good file ends: the scan for another part finds no data, and the parts
    // read so far are kept.
    if (r == PART_UNREADABLE)
      break;
    model *part = make_part(name, bones, headerless, &source);
    if (last)
      last->next = part;
    else
      first = part;
    last = part;
    if (headerless)
      break;
  }
  stream_delete(s);
  // What the parts took from the file's own allowance is now charged to the shared load budget; if
  // that refuses, the whole chain is dropped.
  if (first && !load_budget_take(MODEL_MAX_BYTES - budget, name)) {
    free_parts(first);
    return nullptr;
  }
  // model_has_env_pass looks at the first part alone, so that part must answer for the whole
  // chain.
  for (model *p = first ? first->next : nullptr; p; p = p->next)
    first->env |= p->env;
  return first;
}

// Frees every part of every level. The link to the next level is read from a level's first part
// before that part is freed. Display lists are handed to model_release_list, and draw_part deletes
// them later, while it is drawing.
void model_free(model *m) {
  while (m) {
    model *coarser = m->coarser;
    for (model *p = m; p;) {
      model *next = p->next;
      model_release_list(p->display_list);
      free(p);
      p = next;
    }
    m = coarser;
  }
}

// Writes n entries of v, as triples when size is 3 and otherwise as pairs, with a comma after each
// but the last.
static void pov_list(stream *s, const char *title, const float *v, int n, int size) {
  stream_printf(s, "\t%s {\n\t\t%d\n", title, n);
  for (int i = 0; i < n; i++) {
    const char *comma = i + 1 < n ? "," : "";
    if (size == 3)
      stream_printf(s, "\t\t<%f,%f,%f>%s\n", v[3 * i], v[3 * i + 1], v[3 * i + 2], comma);
    else
      stream_printf(s, "\t\t<%f,%f>%s\n", v[2 * i], v[2 * i + 1], comma);
  }
  stream_printf(s, "\t}\n");
}

// Exports one part without following next. A skinned part is written in the pose it was last
// given, since the bind pose lies beyond vertex_count.
void model_export_pov(const model *part, stream *s) {
  stream_printf(s, "mesh2 {\n");
  pov_list(s, "vertex_vectors", part->positions, part->vertex_count, 3);
  pov_list(s, "normal_vectors", part->normals, part->vertex_count, 3);
  pov_list(s, "uv_vectors", part->texcoords, part->vertex_count, 2);
  stream_printf(s, "\tface_indices {\n\t\t%d\n", part->triangle_count);
  for (int t = 0; t < part->triangle_count; t++) {
    const int *c = part->triangles + 3 * t;
    stream_printf(s, "\t\t<%d,%d,%d>%s\n", c[0], c[1], c[2], t + 1 < part->triangle_count ? "," : "");
  }
  stream_printf(s, "\t}\n}\n");
}
