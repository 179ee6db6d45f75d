// An "edinfo" file read into the editor's gradients: whatever it holds, every
// profile comes out finite with its distances strictly rising.
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "editor/gradients.h"
#include "fuzz_support.h"

// Loads the input as the edinfo of a folder named "fuzzed" and walks the resulting gradients,
// calling abort when one breaks a rule, which is how a wrong result shows as a crash. The
// gradients live in the shared editor state. They are freed at the end so that the next input does
// not add to them.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"ramps", "add_gradient 1650 900 1690 900\nadd_point 0 0 0\nadd_point 0 40 6\n"
                            "add_gradient 1650 1100 1710 1100\nadd_point 1 0 0\nadd_point 1 18 7\n"
                            "add_point 1 26 7\nadd_point 0 60 0\n"});
  // Holds a point before any gradient, a gradient of no length, an index without a gradient, a nan
  // height, a distance of -3 after 5 and a gradient one number short.
  seeds.push_back({"odd", "  add_point 0 1 1\nadd_gradient 0 0 0 0\nadd_point 2 5 nan\nadd_point 1 5 1\n"
                          "add_point 0 5 2\nadd_point 0 -3 1e38\nadd_gradient 1 2 3\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("fuzzed/edinfo", data, size);
  edinfo_load("@fuzzed");
  for (int i = 0; i < editor.gradients.count; i++) {
    const gradient *g = dyn_array_item<gradient>(&editor.gradients, i);
    // Points and types are parallel arrays, so their counts must agree. A nan or an infinity in
    // any of the four coordinates carries into the sum, so one test covers them all.
    if (g->points.count != g->types.count || !std::isfinite(g->x0 + g->z0 + g->x1 + g->z1))
      abort();
    for (int k = 0; k < g->points.count; k++) {
      const gradient_point *p = dyn_array_item<gradient_point>(&g->points, k);
      if (!std::isfinite(p->distance) || !std::isfinite(p->height))
        abort();
      // Equal distances fail too: 40 followed by 40 aborts.
      if (k > 0 && !(p->distance > dyn_array_item<gradient_point>(&g->points, k - 1)->distance))
        abort();
    }
  }
  gradients_free();
}
