// The drawing side of a bike: part models, collision shapes, textures and the
// number plate. Kept apart from the build so that a bike is simulated without
// a display or any data files.
#include "sim/bike.h"

// The model, shape, texture and number-plate loaders come later; until then
// every part stays 0, which the drawing and the collision code skip.
void bike_load_assets(bike_record *, const char *, const char *, const char *, const char *) {}

void bike_free_assets(bike_record *) {}
