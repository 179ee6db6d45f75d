#include "track/lighting.h"

lighting_values lighting_defaults() {
  return {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
}

lighting_values track_lighting = lighting_defaults();
