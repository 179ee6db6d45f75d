// The slot table on its own: which programs exist can be asked without a
// context (the bike build and the statues choose maps by it); shaders.cpp
// builds and binds them.
#include "core/shaders.h"

shader_slot shader_slots[SHADER_SLOT_COUNT];

shader_slot *shader_slot_at(int slot) {
  return slot >= 0 && slot < SHADER_SLOT_COUNT ? &shader_slots[slot] : nullptr;
}

int shader_programs_in_use() {
  const shader_slot *lit = shader_slot_at(SHADER_LIT);
  return gl_caps.has_fragment_shader && lit && lit->program;
}
