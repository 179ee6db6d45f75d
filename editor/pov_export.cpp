#include "editor/pov_export.h"

#include <cstring>
#include <set>
#include <vector>

#include "core/model.h"
#include "core/save_file.h"
#include "core/stream.h"
#include "core/texture.h"
#include "track/track_objects.h"

static int ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string pov_identifier(const char *name) {
  if (name[0] == '@')
    name++;
  if (const char *slash = strrchr(name, '/'))
    name = slash;
  const char *dot = strrchr(name, '.');
  size_t n = dot ? (size_t)(dot - name) : strlen(name);
  std::string out;
  if (n == 0 || (name[0] >= '0' && name[0] <= '9'))
    out += '_'; // an empty name would leave the declaration without a name
  for (size_t k = 0; k < n; k++)
    out += ascii_alnum(name[k]) ? name[k] : '_';
  return out;
}

void pov_write_identifier(stream *s, const char *name) { stream_puts(s, pov_identifier(name).c_str()); }

// A POV-Ray string's contents: quotes and backslashes escaped, so that no
// name can end the string early.
static void write_pov_string(stream *s, const char *text) {
  for (const char *c = text; *c; c++) {
    if (*c == '"' || *c == '\\')
      stream_putc(s, '\\');
    stream_putc(s, (unsigned char)*c);
  }
}

static int ends_in_ppm(const char *name) {
  size_t n = strlen(name);
  return n >= 5 && strcmp(name + n - 4, ".ppm") == 0;
}

struct declared_model {
  const char *name;
  std::string identifier;
};

static const std::string *find_declared(const std::vector<declared_model> &list, const char *name) {
  for (const declared_model &d : list)
    if (strcmp(d.name, name) == 0)
      return &d.identifier;
  return nullptr;
}

static void write_statues(stream *s, const dyn_array &statues, std::set<std::string> &taken) {
  // Models whose names make the same identifier ("@a/tree.rq", "@b/tree.rq")
  // get a number each, so that every statue keeps its own mesh.
  std::vector<declared_model> models;
  for (int i = 0; i < statues.count; i++) {
    const statue *st = dyn_array_item<statue>(&statues, i);
    if (!st->model || find_declared(models, model_name(st->model)))
      continue;
    std::string base = pov_identifier(model_name(st->model)), id = base;
    for (int k = 2; taken.count(id); k++)
      id = base + "_" + std::to_string(k);
    taken.insert(id);
    models.push_back({model_name(st->model), id});
    stream_printf(s, "#declare %s = ", id.c_str());
    model_export_pov(st->model, s);
  }

  stream_puts(s, "#declare statues = union {\n");
  for (int i = 0; i < statues.count; i++) {
    const statue *st = dyn_array_item<statue>(&statues, i);
    if (!st->model)
      continue;
    stream_printf(s, "\tobject {\n\t\t%s\n", find_declared(models, model_name(st->model))->c_str());
    const char *texture = st->texture ? texture_name(st->texture) : nullptr;
    if (texture) {
      stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"", ends_in_ppm(texture) ? "ppm" : "png");
      write_pov_string(s, texture[0] == '@' ? texture + 1 : texture);
      stream_puts(s, "\"} } scale <1,-1,1> }\n");
    }
    // POV-Ray's matrix takes the images of the axes one after another: the
    // columns of ours.
    const float *m = st->rotation;
    stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", m[0], m[3], m[6], m[1], m[4], m[7], m[2],
                  m[5], m[8]);
    stream_printf(s, "\t\ttranslate <%f,%f,%f>\n\t}\n", st->x, st->y, st->z);
  }
  stream_puts(s, "}\n");
}

int export_track_pov() {
  const terrain *t = terrain_instance();
  const track_object_lists &o = track_objects;
  save_file f;
  stream *s = track_object_file_begin(&f, "track.pov");
  if (!s)
    return 0;

  // The names the file declares, and the billboard macros the including
  // scene defines, are kept from the statue meshes' identifiers.
  std::set<std::string> taken = {"statues", "billboards", "ground"};
  for (int i = 0; i < o.billboards.count; i++)
    if (texture_id id = dyn_array_item<billboard>(&o.billboards, i)->texture)
      if (const char *name = texture_name(id))
        taken.insert(pov_identifier(name));
  if (o.statues.count > 0)
    write_statues(s, o.statues, taken);

  stream_puts(s, "#declare billboards = union {\n");
  for (int i = 0; i < o.billboards.count; i++) {
    const billboard *b = dyn_array_item<billboard>(&o.billboards, i);
    const char *name = b->texture ? texture_name(b->texture) : nullptr;
    if (!name)
      continue;
    stream_puts(s, "object {\n\t");
    pov_write_identifier(s, name);
    stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n}\n", b->x, b->y, b->z);
  }
  stream_puts(s, "}\n");

  float W = t->world_size;
  stream_puts(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", W,
                t->max_height - t->min_height, W);
  stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
  // Every write's error stays on the stream until the close checks it.
  return track_object_file_end(s, &f, "track.pov", 1);
}
