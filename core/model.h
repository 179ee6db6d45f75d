// RQ models: bike parts, the rider and statues, read from text files with
// coarser levels of detail, cached by name and drawn with fixed-function
// lighting (or the shader slots when they are in use).
//
// Loading needs no GL context: display lists are compiled at the first draw.
#pragma once

enum {
  MODEL_MAX_BONES = 64,         // a skeleton larger than this is refused
  MODEL_MAX_COUNT = 1 << 22,    // vertices or triangles of one part
};
// The parts of one file together, as their counts say they will be stored:
// the game's own models are a few hundred KiB, a claim beyond this is refused
// before any vertex is read.
#define MODEL_MAX_BYTES ((size_t)64 << 20)

// Material values below 0.
#define MODEL_MATERIAL_ENV (-1.0f)
#define MODEL_MATERIAL_SELF_LIT (-2.0f)

// One part; the first part of a file stands for the model.
struct model {
  const char *name; // the file name, stored in the same block
  model *next;      // next part of the model
  int generation;   // model_generation of the last use; 0 = before any race start
  int env;          // environment-mapped; on the first part: any part is
  unsigned display_list; // 0 = none yet
  int vertex_count, triangle_count, bone_count;
  float r, g, b, a;
  float material; // >= 0 shininess; -1 environment-mapped; -2 self-lit
  // Skinned parts hold twice the vertex count of positions, normals and
  // tangents: the current shape first, the bind pose after it.
  float *positions, *normals, *tangents;
  float *texcoords; // u and 1 - v of the file
  float *weights;   // bone_count per vertex; null when rigid
  int *triangles;   // 3 per triangle, each below vertex_count
  int headerless;   // the old single-part form: always compiled into a list
  float lod_distance; // 0 on the base model
  model *coarser;     // the next coarser level (a chain of its own)
};

// Bone frames of a skinned draw: count bones, each with its bind-pose pivot
// (3 floats), current position (3) and rotation (9, row-major).
struct model_bones {
  int count;
  const float *pivots;
  const float *positions;
  const float *rotations;
};

// Raised by race start; model_purge then drops what the race did not use.
extern int model_generation;

// Drawing settings, set at start-up from the graphics settings.
extern float model_lod_scale, model_lod_bias;
extern int model_immediate_mode;
extern int reflections_on;
// The alpha of the material colour: the renderer lowers it for a faded rider
// and sets it back to 1 after; the reflection pass scales by it.
extern float material_alpha;
extern int model_debug_level; // 1 and above: purge logs what it drops

// The level of detail is measured from render_camera's eye; drawn triangles
// and vertices are counted in render_stats.

// Cached by name (exact, then ignoring case); "@" names pick up their
// "_lod<N>" levels from the file list. Null when the file is unusable.
model *model_load(const char *name);
const char *model_name(const model *m);

// Reads one file into a part chain without caching it; null on failure.
model *model_read(const char *name);
// Frees a part chain with its levels; their display lists go to
// model_release_list.
void model_free(model *m);
// Display lists of freed parts wait here until the next model draw, which
// has the context, deletes them; list 0 is ignored. Take gives 0 when none wait.
void model_release_list(unsigned list);
unsigned model_take_released_list();

// Drops models whose generation is neither 0 nor the current one.
void model_purge();
// Number of cached models (tests).
int model_cache_count();
// Frees every cached model and resets the settings (tests).
void model_reset();

// v normalised; a zero or non-finite vector becomes the fallback, never NaN.
void model_normalise(float *v, const float fallback[3]);

// Tangents from positions and texture coordinates, then the bind-pose copy.
void model_part_compute_tangents(model *part);

// The level to draw at distance d with the current scale and bias.
model *model_choose_level(model *m, float distance);

// Blends the current shape from the bind pose; only when the part's bone
// count equals the bones given. 1 when it skinned.
int model_part_skin(model *part, const model_bones *bones);

// Reflection texture coordinates for the fixed-function environment pass,
// 2 floats per vertex into out.
void model_part_env_coords(const model *part, const float eye[3], const float position[3],
                           const float rotation[9], float *out);

// Ordinary pass; environment-mapped parts are left to the environment pass.
void model_draw(model *m, const float position[3], const model_bones *bones);
void model_draw_rigid(model *m, const float position[3]);
void model_draw_env(model *m, const float eye[3], const float position[3], const float rotation[9],
                    const model_bones *bones);
void model_draw_env_rigid(model *m, const float eye[3], const float position[3],
                          const float rotation[9]);
// A place of a model: position and row-major rotation in the world.
struct model_place {
  float position[3];
  float rotation[9];
};
// One model at several places, the modelview at world coordinates, skinned
// per place when bones (one per place) are given: the places that choose
// the same level share one draw per part, its vertices moved on the CPU, so
// that a field of riders costs a draw per part rather than one per rider and
// part. The same pixels as drawing each in its own transform.
void model_draw_at(model *m, int count, const model_place *places, const model_bones *const *bones);
void model_draw_env_at(model *m, const float eye[3], int count, const model_place *places,
                       const model_bones *const *bones);
// 1 when reflections are on and the model has environment-mapped parts.
int model_has_env_pass(const model *m);
void model_draw_wireframe(const model *part);

struct stream;
// The part as a POV-Ray "mesh2" block.
void model_export_pov(const model *part, stream *s);
