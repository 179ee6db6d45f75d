/*
 * Turns a model held in memory into RQ text, appending a header and then each part's counts,
 * vertices and triangles to one string. The version decides the layout: 0 writes only the first
 * part and no material line, while 2 adds bone weights to each vertex.
 */
#include "tools/datagen/rq_writer.h"

#include <cstdio>

static void add(std::string &out, const char *format, double v) {
  char text[64];
  snprintf(text, sizeof text, format, v);
  out += text;
}

std::string rq_text(const rq_model &m) {
  std::string out;
  if (m.version == 2)
    out += "RQ2\n" + std::to_string(m.bone_count) + " " + m.skeleton + "\n";
  else if (m.version == 1)
    out += "RQ1\n";
  for (const rq_part &p : m.parts) {
    if (m.version == 0) {
      out += std::to_string(p.vertices.size()) + " " + std::to_string(p.triangles.size() / 3) + "\n";
    } else {
      add(out, "%f ", p.material);
      add(out, "%f ", p.strength);
      for (float c : p.colour)
        add(out, "%f ", c);
      out += std::to_string(p.vertices.size()) + " " + std::to_string(p.triangles.size() / 3) + "\n";
    }
    for (const rq_vertex &v : p.vertices) {
      for (float x : v.position)
        add(out, "%f ", x);
      for (float x : v.normal)
        add(out, "%f ", x);
      add(out, "%f ", v.uv[0]);
      add(out, "%f", v.uv[1]);
      // Exactly bone_count weights are written: missing ones become 0 and extra ones are dropped.
      if (m.version == 2)
        for (int b = 0; b < m.bone_count; b++)
          add(out, " %f", b < (int)v.weights.size() ? v.weights[b] : 0.0);
      out += "\n";
    }
    // Leftover indices short of a triangle are skipped, matching the rounded-down count above.
    for (size_t i = 0; i + 2 < p.triangles.size(); i += 3)
      out += std::to_string(p.triangles[i]) + " " + std::to_string(p.triangles[i + 1]) + " " +
             std::to_string(p.triangles[i + 2]) + "\n";
    if (m.version == 0)
      break;
  }
  return out;
}
