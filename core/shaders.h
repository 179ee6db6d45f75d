// The shader program slots the renderers switch between: slot 0 is the
// fixed-function pipeline, 1 to 5 per-pixel lighting and environment
// mapping, with and without normal maps. Without shader support every slot
// stays empty and drawing runs on the fixed-function pipeline.
#pragma once
#include "core/gl_caps.h"

enum {
  SHADER_FIXED = 0,
  SHADER_LIT = 1,           // "lit": lit, textured, fogged models
  SHADER_ENV = 2,           // "env": environment-mapped second pass
  SHADER_NORM_LIT = 3,      // "norm_lit": lit with a normal map
  SHADER_NORM_ENV = 4,      // "norm_env": env with a normal map
  SHADER_NORM_SPEC_LIT = 5, // "norm_spec_lit": norm_lit with a specular map
  SHADER_SLOT_COUNT = 6,
};

struct shader_slot {
  GLhandleARB program, vertex_shader, fragment_shader; // 0 = none
};

// Builds slots 1 to 5 when both shader flags are set: 1 when all five were
// built, else 0 (and every slot is empty). Leaves slot 0 current.
int shader_init_programs();

// Compiles and links one slot (1 to 5) from its two texts. On failure the
// info log is written to the log, every slot is emptied and 0 returned.
int shader_build_program(int slot, const char *vertex_text, const char *fragment_text,
                         const char *name);

// Makes a slot current and counts a switch; a slot outside 0..5 or the
// current one is ignored. An empty slot binds the fixed-function pipeline.
void shader_use(int slot);

// m is 3x3 in row order; the "envmat" of slots 2 and 4 becomes m (row i,
// column j is m[3 * i + j]). Slot 0 is current afterwards.
void shader_set_envmat(const float m[9]);

// The slots, filled by shader_build_program and emptied by failures.
extern shader_slot shader_slots[SHADER_SLOT_COUNT];
shader_slot *shader_slot_at(int slot); // null outside 0..5
int shader_current();
// Fragment shaders are supported and the "lit" program is built.
int shader_programs_in_use();
int shader_switch_count(); // program switches since the start

// Forgets the slots without touching GL (tests only).
void shader_reset();
