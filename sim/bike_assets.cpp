// The drawing and collision side of a bike: collision shapes, part models,
// textures and the number plate. Kept apart from the build so that a bike is
// simulated without a display; a bike whose files are missing simply has
// fewer parts (the collision code and the drawing skip absent ones).
#include "core/shape.h"
#include "sim/bike.h"

// A shape instance of the row's file, none when the column is empty.
static shape_instance *row_shape(const char *file) { return file[0] ? shape_instance_new(file) : nullptr; }

void bike_load_assets(bike_record *bike, const char *, const char *, const char *, const char *) {
  const bike_part_files &files = bike->info.files;
  bike_parts &p = bike->parts;
  p.frame_shape = row_shape(files.frame_shape);
  p.fork_upper_shape = row_shape(files.fork_upper_shape);
  p.fork_lower_shape = row_shape(files.fork_lower_shape);
  p.swingarm_shape = row_shape(files.swingarm_shape);
  p.rider_shape = row_shape(files.rider_shape);
  p.front_wheel_shape = row_shape(files.front_wheel_shape);
  p.rear_wheel_shape = row_shape(files.rear_wheel_shape);
  // Textures, part models and the number plate come with their loaders.
}

void bike_free_assets(bike_record *bike) {
  bike_parts &p = bike->parts;
  shape_instance *shapes[] = {p.frame_shape,  p.fork_upper_shape,  p.fork_lower_shape, p.swingarm_shape,
                              p.rider_shape,  p.front_wheel_shape, p.rear_wheel_shape};
  for (shape_instance *s : shapes)
    shape_instance_free(s);
  p.frame_shape = p.fork_upper_shape = p.fork_lower_shape = p.swingarm_shape = nullptr;
  p.rider_shape = p.front_wheel_shape = p.rear_wheel_shape = nullptr;
}
