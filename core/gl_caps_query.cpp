// Reading the capabilities and entry points from the current context; the
// record and its parsing (gl_caps.cpp) need none.
#include "core/gl_caps.h"

#include "platform/log.h"
#include "platform/window.h"

void gl_init_extensions() {
  const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
  int units = 0;
  if (gl_has_extension(extensions, "GL_ARB_multitexture"))
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  gl_caps_fill((const char *)glGetString(GL_VENDOR), (const char *)glGetString(GL_RENDERER),
               (const char *)glGetString(GL_VERSION), extensions, units);
  if (gl_caps.has_multitexture)
    ravn_log("%d texture units\n", gl_caps.texture_units);

#define GL_ENTRY_POINT_FETCH(type, name) gl_fn.name = (type)ravn_gl_proc_address(#name);
  GL_ENTRY_POINTS(GL_ENTRY_POINT_FETCH)
#undef GL_ENTRY_POINT_FETCH
}
