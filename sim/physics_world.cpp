#include "sim/physics_world.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"
#include "sim/units.h"

static_assert(sizeof(dReal) == sizeof(double), "the physics library must use double precision");

static dWorldID world;
static dJointGroupID contact_group;

// The library calls these with its own printf arguments. After an error or a
// failed internal check it still ends the program itself; the log gets the
// reason first.
static void log_library_text(const char *kind, int number, const char *format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  ravn_log("physics %s %d: %s\n", kind, number, text);
}

static void on_error(int number, const char *format, va_list args) {
  log_library_text("error", number, format, args);
}

static void on_debug(int number, const char *format, va_list args) {
  log_library_text("internal error", number, format, args);
}

static void on_message(int number, const char *format, va_list args) {
  log_library_text("message", number, format, args);
}

void physics_init() {
  dSetErrorHandler(on_error);
  dSetDebugHandler(on_debug);
  dSetMessageHandler(on_message);
  if (!dInitODE2(0))
    ravn_log("physics library failed to start\n");
}

void physics_close() { dCloseODE(); }

int physics_world_create() {
  if (world)
    return 0;
  world = dWorldCreate();
  dWorldSetGravity(world, 0, -GRAVITY, 0);
  contact_group = dJointGroupCreate(0);
  return 1;
}

void physics_world_destroy() {
  if (contact_group)
    dJointGroupDestroy(contact_group);
  if (world)
    dWorldDestroy(world);
  contact_group = nullptr;
  world = nullptr;
}

dWorldID physics_world() { return world; }

dJointGroupID physics_contact_group() { return contact_group; }

dJointID contact_joint_add(dBodyID a, dBodyID b, const float pos[3], const float normal[3],
                           float depth, contact_friction friction, float mu,
                           contact_softness soft, const float *fdir1) {
  dContact c = {};
  c.surface.mode = dContactSoftERP | dContactSoftCFM;
  // The library's symbolic "approximate friction" also turns on rolling
  // friction; only the two tangent directions are meant.
  if (friction == CONTACT_FRICTION)
    c.surface.mode |= dContactApprox1_1 | dContactApprox1_2;
  c.surface.mu = mu;
  c.surface.soft_erp = soft.erp;
  c.surface.soft_cfm = soft.cfm;
  if (fdir1) {
    for (int k = 0; k < 3; k++)
      c.fdir1[k] = fdir1[k];
    c.surface.mode |= dContactFDir1;
  }
  for (int k = 0; k < 3; k++) {
    c.geom.pos[k] = pos[k];
    c.geom.normal[k] = normal[k];
  }
  c.geom.depth = depth;
  dJointID j = dJointCreateContact(world, contact_group, &c);
  dJointAttach(j, a, b);
  return j;
}
