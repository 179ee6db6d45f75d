/*
 * Turns a row of the bike table into ODE bodies held together by joints, and takes them down
 * again. bike_create copies the row into the record, places the bodies at their rest positions,
 * gives them mass and then makes the joints, which take their zero from that pose. It fills in a
 * default setup, sums the mass and ends with bike_reset, which puts the same bodies back at rest.
 * From there bike_rotate and then bike_move carry the bike to its place in the world.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "sim/bike.h"
#include "sim/bike_command.h"
#include "sim/physics_world.h"
#include "core/maths.h"

// Sums of several pieces are centred on the body origin: the library insists
// on that.
static void set_centred_mass(dBodyID body, dMass *m) {
  dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
  dBodySetMass(body, m);
}

static void rotate_mass_about_x(dMass *m, double angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, 1, 0, 0, angle);
  dMassRotate(m, r);
}

// A solid hub plus a tyre of 16 small spheres, each a sixteenth of rim_mass, so that the rim's
// inertia sits out at the ring. One sphere is added and then turned by PI / 8 (22.5 degrees) per
// pass; 16 passes make the full circle and leave the sum balanced about the axle.
void wheel_set_mass(dBodyID wheel, const bike_wheel_info *w) {
  dMass total, rim;
  dMassSetSphereTotal(&total, w->hub_mass, w->hub_radius);
  dMassSetSphereTotal(&rim, w->rim_mass / 16, w->tyre_radius);
  dMassTranslate(&rim, 0, w->ring_radius, 0);
  for (int i = 0; i < 16; i++) {
    dMassAdd(&total, &rim);
    rotate_mass_about_x(&rim, PI / 8);
  }
  set_centred_mass(wheel, &total);
}

// Two fork legs along y, leaning back with the steering axis.
static void fork_set_mass(dBodyID body, const bike_info *info) {
  float d[3];
  sub3(d, info->fork_lower_position, info->steering_head);
  dMass total, leg;
  float radius = info->fork_spacing / 8, length = info->fork_length * 2 / 3;
  dMassSetCylinderTotal(&total, info->fork_mass / 2, 2, radius, length);
  dMassTranslate(&total, info->fork_spacing / 2, 0, 0);
  dMassSetCylinderTotal(&leg, info->fork_mass / 2, 2, radius, length);
  dMassTranslate(&leg, -info->fork_spacing / 2, 0, 0);
  dMassAdd(&total, &leg);
  // The legs were built upright along y; this tips them onto the line from the steering head to
  // the lower fork. With d = (0, -2, -1) the angle is atan(0.5), about 27 degrees, and y turns to
  // (0, 0.89, 0.45), parallel to d.
  rotate_mass_about_x(&total, atan(d[2] / d[1]));
  set_centred_mass(body, &total);
}

// Two arms from the pivot to the rear axle, each of the table's full mass.
static void swingarm_set_mass(dBodyID body, const bike_info *info) {
  float d[3];
  sub3(d, info->rear_wheel.axle, info->pivot);
  float w = info->frame_box[0];
  float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  dMass total, arm;
  dMassSetBoxTotal(&total, info->swingarm_mass, w / 4, w / 4, length);
  dMassTranslate(&total, w / 2, 0, 0);
  dMassSetBoxTotal(&arm, info->swingarm_mass, w / 4, w / 4, length);
  dMassTranslate(&arm, -w / 2, 0, 0);
  dMassAdd(&total, &arm);
  // The boxes lie along z, and a positive turn about x takes z downwards, hence the minus: an axle
  // 0.5 below and 2 behind the pivot gives a turn of about 14 degrees, and the arms slope down to
  // the rear.
  rotate_mass_about_x(&total, -atan(d[1] / d[2]));
  set_centred_mass(body, &total);
}

// Splits the rider's weight: rider_share of it goes on the rider body, the rest is rigid with the
// frame box. With a share of 1/3, a rider of 150 puts 50 on his own body and 100 in the frame. The
// sum does not depend on the share, so total_mass stays right. The share must be above 0, since
// ODE wants a positive mass.
void bike_set_frame_and_rider_mass(bike_record *bike, float rider_share) {
  const bike_info *info = &bike->info;
  dMass m;
  dMassSetBoxTotal(&m, info->frame_mass + (1 - rider_share) * info->rider_mass,
                   info->frame_box[0], info->frame_box[1], info->frame_box[2]);
  set_centred_mass(bike->bodies[BODY_FRAME], &m);
  dMassSetSphereTotal(&m, rider_share * info->rider_mass, 1);
  set_centred_mass(bike->bodies[BODY_RIDER], &m);
}

static const float *rest_position(const bike_info *info, int body) {
  switch (body) {
  case BODY_FRAME: return info->frame_position;
  case BODY_FRONT_WHEEL: return info->front_wheel.axle;
  case BODY_REAR_WHEEL: return info->rear_wheel.axle;
  case BODY_FORK_UPPER: return info->steering_head;
  case BODY_FORK_LOWER: return info->fork_lower_position;
  case BODY_SWINGARM: return info->swingarm_position;
  default: return info->rider_position;
  }
}

// Sets the pose and stops the body dead. ODE adds up forces until the next step, so the
// accumulators are cleared too; otherwise a push from before the move would act at the new place.
// A null rotation means unrotated.
static void place_body(dBodyID body, const float *p, const dReal *rotation) {
  dBodySetPosition(body, p[0], p[1], p[2]);
  if (rotation) {
    dBodySetRotation(body, rotation);
  } else {
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(body, identity);
  }
  dBodySetLinearVel(body, 0, 0, 0);
  dBodySetAngularVel(body, 0, 0, 0);
  dBodySetForce(body, 0, 0, 0);
  dBodySetTorque(body, 0, 0, 0);
}

static void fill_wheel_contact(wheel_contact *c, dBodyID body, const bike_wheel_info *w) {
  c->body = body;
  c->axle[0] = 1;
  c->axle[1] = 0;
  c->axle[2] = 0;
  c->ring_radius = w->ring_radius;
  c->tyre_radius = w->tyre_radius;
}

// The bodies must stand in their rest pose here: anchors and axes are given in world coordinates,
// and ODE takes the pose at that moment as the zero of the hinges and the slider, which the stops
// below are measured from.
static void create_joints(bike_record *bike) {
  dWorldID world = physics_world();
  const bike_info *info = &bike->info;
  dBodyID *b = bike->bodies;
  dJointID *j = bike->joints;
  float steer_axis[3];
  sub3(steer_axis, info->steering_head, info->fork_lower_position);

  j[JOINT_FRONT_AXLE] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_FRONT_AXLE], b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]);
  const float *fa = info->front_wheel.axle;
  dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], fa[0], fa[1], fa[2]);
  dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

  j[JOINT_REAR_AXLE] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_REAR_AXLE], b[BODY_SWINGARM], b[BODY_REAR_WHEEL]);
  const float *ra = info->rear_wheel.axle;
  dJointSetHingeAnchor(j[JOINT_REAR_AXLE], ra[0], ra[1], ra[2]);
  dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

  j[JOINT_STEERING] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_STEERING], b[BODY_FORK_UPPER], b[BODY_FRAME]);
  const float *sh = info->steering_head;
  dJointSetHingeAnchor(j[JOINT_STEERING], sh[0], sh[1], sh[2]);
  dJointSetHingeAxis(j[JOINT_STEERING], steer_axis[0], steer_axis[1], steer_axis[2]);
  dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -PI / 4);
  dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, PI / 4);

  j[JOINT_FORK_SLIDER] = dJointCreateSlider(world, nullptr);
  dJointAttach(j[JOINT_FORK_SLIDER], b[BODY_FORK_UPPER], b[BODY_FORK_LOWER]);
  dJointSetSliderAxis(j[JOINT_FORK_SLIDER], steer_axis[0], steer_axis[1], steer_axis[2]);
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamBounce, 0);
  // The axis points up the fork and the upper half is the first body, so the position falls as the
  // fork shortens. Rest is full extension at 0, and -fork_travel is full compression.
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamLoStop, -info->fork_travel);
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamHiStop, 0);

  j[JOINT_SWINGARM_PIVOT] = dJointCreateHinge(world, nullptr);
  dJointAttach(j[JOINT_SWINGARM_PIVOT], b[BODY_SWINGARM], b[BODY_FRAME]);
  const float *pv = info->pivot;
  dJointSetHingeAnchor(j[JOINT_SWINGARM_PIVOT], pv[0], pv[1], pv[2]);
  dJointSetHingeAxis(j[JOINT_SWINGARM_PIVOT], 1, 0, 0);
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamBounce, 0);
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamLoStop, -info->swingarm_travel);
  dJointSetHingeParam(j[JOINT_SWINGARM_PIVOT], dParamHiStop, 0);

  // The anchor far ahead makes the rider's pitch about it an almost straight
  // up-and-down travel.
  j[JOINT_RIDER_MOUNT] = dJointCreateHinge2(world, nullptr);
  dJointAttach(j[JOINT_RIDER_MOUNT], b[BODY_RIDER], b[BODY_FRAME]);
  dJointSetHinge2Anchor(j[JOINT_RIDER_MOUNT], 0, info->rider_position[1], -50);
  const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
  dJointSetHinge2Axes(j[JOINT_RIDER_MOUNT], axis1, axis2);
  // Equal stops lock the first axis, which leaves the rider the turn about axis2, the bike's
  // sideways axis.
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamLoStop, 0);
  dJointSetHinge2Param(j[JOINT_RIDER_MOUNT], dParamHiStop, 0);

  // ODE writes the joint's forces through this pointer during a step, so the record must stay at
  // one address while its joints exist.
  for (int i = 0; i < BIKE_JOINTS; i++)
    dJointSetFeedback(j[i], &bike->joint_feedback[i]);
}

bike_record *bike_create(const char *model_name, int slot, const char *number,
                         const char *rider_texture, const char *head_texture,
                         const char *bike_texture, const char *wheel_texture) {
  const bike_info *row = bike_info_lookup(model_name);
  bike_record *bike = (bike_record *)xmalloc(sizeof *bike);
  memset(bike, 0, sizeof *bike);
  bike->info = *row;
  bike->engine_inertia = row->engine_inertia;
  snprintf(bike->number, sizeof bike->number, "%s", number ? number : "");
  bike_load_assets(bike, rider_texture, head_texture, bike_texture, wheel_texture);

  dWorldID world = physics_world();
  for (int i = 0; i < BIKE_BODIES; i++) {
    bike->bodies[i] = dBodyCreate(world);
    place_body(bike->bodies[i], rest_position(row, i), nullptr);
  }
  // Finite rotation costs more per step but keeps fast spinning bodies accurate.
  dBodySetFiniteRotationMode(bike->bodies[BODY_FRONT_WHEEL], 1);
  dBodySetFiniteRotationMode(bike->bodies[BODY_REAR_WHEEL], 1);
  bike_set_frame_and_rider_mass(bike, 1.0f / 3);
  wheel_set_mass(bike->bodies[BODY_FRONT_WHEEL], &row->front_wheel);
  wheel_set_mass(bike->bodies[BODY_REAR_WHEEL], &row->rear_wheel);
  fork_set_mass(bike->bodies[BODY_FORK_UPPER], row);
  fork_set_mass(bike->bodies[BODY_FORK_LOWER], row);
  swingarm_set_mass(bike->bodies[BODY_SWINGARM], row);

  fill_wheel_contact(&bike->front_contact, bike->bodies[BODY_FRONT_WHEEL], &row->front_wheel);
  fill_wheel_contact(&bike->rear_contact, bike->bodies[BODY_REAR_WHEEL], &row->rear_wheel);
  create_joints(bike);

  bike->gate_ticks = dyn_array_of(sizeof(int32_t));
  bike->path_a = dyn_array_of(sizeof(line_point));
  bike->path_b = dyn_array_of(sizeof(line_point));
  bike->robot_line = dyn_array_of(sizeof(line_point));

  bike_init_setup(bike);
  // Summed from the bodies and not from the table, because both fork halves get the whole
  // fork_mass and the swing-arm has two full arms. The masses must be set by now.
  float total = 0;
  for (int i = 0; i < BIKE_BODIES; i++) {
    dMass m;
    dBodyGetMass(bike->bodies[i], &m);
    total += (float)m.mass;
  }
  bike->total_mass = total;
  // bike_reset attaches the rider mount again and empties the lists, so the joints and lists must
  // exist first.
  bike_reset(bike);
  bike->slot = slot;
  return bike;
}

// Accepts null. ODE does not free the joints of a destroyed body, so they are destroyed one by
// one, and before the record goes, since their feedback structs lie inside it.
void bike_free(bike_record *bike) {
  if (!bike)
    return;
  for (int i = 0; i < BIKE_JOINTS; i++)
    dJointDestroy(bike->joints[i]);
  for (int i = 0; i < BIKE_BODIES; i++)
    dBodyDestroy(bike->bodies[i]);
  dyn_array_free(&bike->gate_ticks);
  dyn_array_free(&bike->path_a);
  dyn_array_free(&bike->path_b);
  dyn_array_free(&bike->robot_line);
  bike_free_assets(bike);
  free(bike);
}

// A bare bike's handling, before any rider's setup: robots and replayed
// riders keep it; the player's setup is applied over it (which table holds
// when: sim/bike_setup.h).
void bike_init_setup(bike_record *bike) {
  const bike_info *info = &bike->info;
  // Sprocket sizes below 3 count as 3, which keeps a front size of 0 from dividing by 0; 48 over
  // 12 gives 4.
  bike->final_drive = fmaxf(info->rear_sprocket, 3) / fmaxf(info->front_sprocket, 3);
  bike->fork_compression = info->fork_compression_base;
  bike->fork_rebound = info->fork_rebound_base;
  bike->fork_spring = (info->fork_spring_min + info->fork_spring_max) / 2;
  bike->fork_preload = (info->fork_preload_min + info->fork_preload_max) / 2;
  bike->fork_air_gap = info->fork_oil_gap_min;
  bike->shock_compression = info->shock_compression_base;
  bike->shock_rebound = info->shock_rebound_base;
  bike->shock_spring = (info->shock_spring_min + info->shock_spring_max) / 2;
  bike->shock_preload = (info->shock_preload_min + info->shock_preload_max) / 2;
  bike->rider_yspring = bike->rider_ydamping = 0.5f;
  bike->rider_zspring = bike->rider_zdamping = 0.5f;
  bike->roll_damping = 60;
  bike->leveling = 20;
  bike->roll_limit_factor = 10;
  bike->roll_limit_angle = PI / 4;
  bike->steering_damping = 45;
  bike->steering_strength = 75;
  bike->max_steering_force = 400;
  bike->direct_steering = 1;
  bike->slow_damping_speed = 0;
  bike->slow_damping_factor = 1;
  bike->land_damping_falloff = 0.25f;
  bike->land_damping_factor = 2;
  bike->auto_clutch_rpms = 5000;
  bike->brake_torque = bike->rear_brake_torque = 250;
  bike->max_dab_speed = fminf(BIKE_DAB_BASE_SPEED + 15, 30);
  bike->full_lock_speed = 10;
  bike->restricted_lock_speed = 50;
  bike->restricted_lock = 5 * PI / 180;
  bike->options = OPTION_STEER_IN_AIR | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK;
}

// Puts the bodies at rest at the table's positions around the model origin and clears race
// progress, robot state, engine and crash state. The copied row, the mass and the slot are not
// touched, so a bike can be started again without being rebuilt.
void bike_reset(bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++)
    place_body(bike->bodies[i], rest_position(&bike->info, i), nullptr);

  bike->gates_crossed = 0;
  bike->in_last_gate = 0;
  bike->gear = 0;
  bike->last_shift = 0;
  bike->gate_ticks.count = 0;
  bike->path_a.count = 0;
  bike->path_b.count = 0;
  bike->robot_line.count = 0;
  bike->robot_personality = bike->robot_target = bike->robot_next_section = 0;
  bike->robot_last_advance = bike->robot_recovery = 0;
  bike->robot_start_timer = bike->robot_previous_throttle = 0;
  bike->robot_lean_limit_tick = -1000000;
  bike->robot_rolled_over_tick = -1;
  bike->robot_righting_rate = 0;
  memset(bike->robot_launch_origin, 0, sizeof bike->robot_launch_origin);
  memset(bike->robot_launch_forward, 0, sizeof bike->robot_launch_forward);
  memset(bike->picked_lines, 0, sizeof bike->picked_lines);
  bike_apply_command(bike, {});
  bike->dab_leg = 0;
  bike->clutch_windup = 0;
  bike->engine_speed = 0;
  bike->protection_timer = 0;
  bike->line_cancel_bits = 0;
  bike->finished = 0;
  bike->stopped = 0;
  bike->crash_timer = 0;
  memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
  // -1 matches no race tick; a 0 would make bikes_collide_posed see a hit already taken in tick 0.
  bike->last_hit_tick = -1;
  bike->land_damping_state = 1;

  // The rider sits where the frame says, whatever pose a crash left him in.
  dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
  float rel[3];
  sub3(rel, bike->info.rider_position, bike->info.frame_position);
  dVector3 p;
  dBodyGetRelPointPos(frame, rel[0], rel[1], rel[2], p);
  float pf[3] = {(float)p[0], (float)p[1], (float)p[2]};
  place_body(rider, pf, dBodyGetRotation(frame));
  dJointAttach(bike->joints[JOINT_RIDER_MOUNT], rider, frame);

  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *q = dBodyGetPosition(bike->bodies[i]);
    for (int k = 0; k < 3; k++)
      bike->previous_positions[i][k] = (float)q[k];
  }
  memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
  memset(bike->erosion_ring, 0, sizeof bike->erosion_ring);
  bike->erosion_read = bike->erosion_write = 0;
}

// Turns positions about the world origin and sets each body's rotation to r, replacing what it
// had. It therefore holds only for bodies that are unrotated, as bike_reset leaves them, and must
// come before bike_move. A quarter turn about +y takes a part at (0, 0, -2) to (-2, 0, 0), so the
// nose swings left.
void bike_rotate(bike_record *bike, float ax, float ay, float az, float angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, ax, ay, az, angle);
  for (int i = 0; i < BIKE_BODIES; i++) {
    dBodyID b = bike->bodies[i];
    const dReal *p = dBodyGetPosition(b);
    dReal q[3];
    // p points at the body's live position, so q is complete before anything is written back.
    // ODE's rotation rows are 4 wide.
    for (int k = 0; k < 3; k++)
      q[k] = r[4 * k] * p[0] + r[4 * k + 1] * p[1] + r[4 * k + 2] * p[2];
    dBodySetRotation(b, r);
    dBodySetPosition(b, q[0], q[1], q[2]);
  }
}

void bike_move(bike_record *bike, float dx, float dy, float dz) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    dBodySetPosition(bike->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

void bike_disable(bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++)
    dBodyDisable(bike->bodies[i]);
}

void bike_enable(bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++)
    dBodyEnable(bike->bodies[i]);
}

// Joins the model file's name without its ending, the piece of the texture's file name from its
// first dash up to its second, and the extension: models/a.mdl, skins/x-b-1.png and .bin give
// models/a-b.bin. Returns 0 with out unchanged when an input is missing, the model has no ending
// or the texture name has fewer than two dashes.
int bike_tagged_model_name(char *out, int out_size, const char *model_file,
                           const char *texture_name, const char *extension) {
  if (!model_file || !texture_name || !extension || out_size <= 0)
    return 0;
  const char *dot = strrchr(model_file, '.');
  // A slash after the last dot means that the dot belongs to a directory, as in v1.2/model.
  if (!dot || strchr(dot, '/'))
    return 0;
  const char *slash = strrchr(texture_name, '/');
  const char *base = slash ? slash + 1 : texture_name;
  const char *first = strchr(base, '-');
  const char *second = first ? strchr(first + 1, '-') : nullptr;
  if (!second)
    return 0;
  int n = snprintf(out, out_size, "%.*s%.*s%s", (int)(dot - model_file), model_file,
                   (int)(second - first), first, extension);
  // snprintf returns the length it wanted, so n >= out_size means a cut name; an empty string is
  // left instead of a wrong path.
  if (n < 0 || n >= out_size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}
