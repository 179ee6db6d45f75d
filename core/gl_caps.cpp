/*
 * Turns the driver's strings into a capability record without needing a context. gl_caps_fill
 * copies the strings, parses the version and sets the extension flags through gl_has_extension,
 * which accepts whole names only. The record owns its copies until the next fill.
 */
#include "core/gl_caps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"

gl_capabilities gl_caps;
gl_entry_points gl_fn; // filled by gl_init_extensions

int gl_has_extension(const char *list, const char *name) {
  // An empty name would match everywhere without moving the search on.
  if (!list || !name || !name[0] || strchr(name, ' '))
    return 0;
  size_t length = strlen(name);
  const char *from = list;
  while (const char *hit = strstr(from, name)) {
    const char *end = hit + length;
    // A hit inside a longer name, such as GL_EXT_texture within GL_EXT_texture3D, fails here and
    // the search moves past it.
    if ((hit == list || hit[-1] == ' ') && (*end == ' ' || *end == 0))
      return 1;
    from = end;
  }
  return 0;
}

// The driver's strings belong to the context; ours outlive it.
static const char *keep_text(const char *text) { return xstrdup(text ? text : "NULL"); }

void gl_caps_fill(const char *vendor, const char *renderer, const char *version,
                  const char *extensions, int max_texture_units) {
  // The old copies go before the arguments are read, so no argument may point at them.
  free((void *)gl_caps.vendor);
  free((void *)gl_caps.renderer);
  free((void *)gl_caps.version);
  free((void *)gl_caps.extensions);
  gl_caps = {};
  gl_caps.vendor = keep_text(vendor);
  gl_caps.renderer = keep_text(renderer);
  gl_caps.version = keep_text(version);
  gl_caps.extensions = keep_text(extensions);
  // "2.1 build 7" gives 2 and 1; a half-parsed version falls back to 0 and 0, as does a null one.
  if (version && sscanf(version, "%d.%d", &gl_caps.version_major, &gl_caps.version_minor) != 2)
    gl_caps.version_major = gl_caps.version_minor = 0;
  gl_caps.has_generate_mipmap = gl_has_extension(extensions, "GL_SGIS_generate_mipmap");
  gl_caps.has_framebuffer_object = gl_has_extension(extensions, "GL_EXT_framebuffer_object");
  gl_caps.has_multitexture = gl_has_extension(extensions, "GL_ARB_multitexture");
  gl_caps.has_fragment_shader = gl_has_extension(extensions, "GL_ARB_fragment_shader");
  gl_caps.has_vertex_shader = gl_has_extension(extensions, "GL_ARB_vertex_shader");
  gl_caps.texture_units = 1;
  if (gl_caps.has_multitexture && max_texture_units > 0)
    gl_caps.texture_units = max_texture_units;
}
