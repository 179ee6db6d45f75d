#include "core/render_stats.h"

#include "core/gl_caps.h"

render_stats_record render_stats;

void render_bind_texture(unsigned id) {
  glBindTexture(GL_TEXTURE_2D, id);
  render_stats.texture_changes++;
}
