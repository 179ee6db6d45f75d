#include "sim/bike_collisions.h"

#include <cmath>

#include "sim/bike_step.h"
#include "sim/physics_world.h"
#include "sim/terrain_contacts.h"
#include "track/terrain.h"

void body_pose(dBodyID body, float position[3], float rotation[9]) {
  const dReal *p = dBodyGetPosition(body), *m = dBodyGetRotation(body);
  for (int k = 0; k < 3; k++)
    position[k] = (float)p[k];
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      rotation[row * 3 + col] = (float)m[row * 4 + col];
}

void shape_to_world(shape_instance *s, const float p[3], const float m[9]) {
  const shape *src = s->source ? s->source : s;
  for (int i = 0; i < s->sphere_count && i < src->sphere_count; i++) {
    const float *l = src->spheres[i].centre;
    float *w = s->spheres[i].centre;
    for (int row = 0; row < 3; row++)
      w[row] = m[row * 3] * l[0] + m[row * 3 + 1] * l[1] + m[row * 3 + 2] * l[2] + p[row];
  }
}

int contact_shape_terrain(shape_instance *s, dBodyID body, const float position[3],
                          const float rotation[9], const terrain *t) {
  shape_to_world(s, position, rotation);
  // A fixed stiffness: the sphere's own spring and damping are for parts
  // meeting each other.
  const float k = 2500, c = 250;
  int hit = 0;
  for (int i = 0; i < s->sphere_count; i++) {
    const sphere *sp = &s->spheres[i];
    float point[3], normal[3], depth;
    if (!sphere_terrain_deepest(t, sp->centre, sp->radius, point, normal, &depth))
      continue;
    hit = 1;
    if (!body)
      continue;
    dContact ct = {};
    ct.surface.mode = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
    ct.surface.mu = sp->friction;
    ct.surface.soft_erp = BIKE_DT * k / (BIKE_DT * k + c);
    ct.surface.soft_cfm = 1 / (BIKE_DT * k + c);
    for (int a = 0; a < 3; a++) {
      ct.geom.pos[a] = point[a];
      ct.geom.normal[a] = normal[a];
    }
    ct.geom.depth = depth;
    dJointID j = dJointCreateContact(physics_world(), physics_contact_group(), &ct);
    dJointAttach(j, body, nullptr);
  }
  return hit;
}

int bike_collide_terrain(bike_record *bike, const terrain *t) {
  float grip = 1;
  if (bike->options & OPTION_ARCADE) {
    float roll = body_roll_angle(bike->bodies[BODY_FRAME]);
    grip = 1 - 0.375f * fminf(4 * fabsf(roll) / 3.14159265f, 1);
  }
  int any = contact_wheel_terrain(t, &bike->front_contact, grip);
  any |= contact_wheel_terrain(t, &bike->rear_contact, grip);
  struct part {
    shape_instance *shape;
    int body;
  } parts[] = {{bike->parts.frame_shape, BODY_FRAME},
               {bike->parts.fork_upper_shape, BODY_FORK_UPPER},
               {bike->parts.fork_lower_shape, BODY_FORK_LOWER},
               {bike->parts.swingarm_shape, BODY_SWINGARM},
               {bike->parts.rider_shape, BODY_RIDER}};
  int touched[5] = {};
  for (int i = 0; i < 5; i++) {
    if (!parts[i].shape)
      continue;
    dBodyID b = bike->bodies[parts[i].body];
    float p[3], m[9];
    body_pose(b, p, m);
    touched[i] = contact_shape_terrain(parts[i].shape, b, p, m, t);
    any |= touched[i];
  }
  if (touched[4]) {
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *m = dBodyGetRotation(rider), *v = dBodyGetLinearVel(rider);
    float sq = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (m[5] < 0 && sq > 25 && bike->crash_timer <= 0 && bike->protection_timer >= 0)
      bike_start_crash(bike);
  }
  if (touched[1] || touched[2] || touched[3] || touched[4])
    bike->stopped = 1;
  return any;
}
