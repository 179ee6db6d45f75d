#include "sim/physics_world.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"
#include "platform/options.h"
#include "sim/units.h"

static_assert(sizeof(dReal) == sizeof(double), "the physics library must use double precision");

static dWorldID world;
static dJointGroupID contact_group;
// The world step's own threads, when it has more than the main thread.
static dThreadingImplementationID step_threading;
static dThreadingThreadPoolID step_pool;
static int step_threads = 1;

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

static void stop_step_threads() {
  if (!step_threading)
    return;
  dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
  dThreadingImplementationShutdownProcessing(step_threading);
  if (step_pool)
    dThreadingFreeThreadPool(step_pool);
  dThreadingFreeImplementation(step_threading);
  step_threading = nullptr;
  step_pool = nullptr;
}

int physics_set_step_threads(int count) {
  if (!world)
    return 0;
  count = count < 1 ? 1 : count > PHYSICS_MAX_STEP_THREADS ? PHYSICS_MAX_STEP_THREADS : count;
  if (count != step_threads) {
    stop_step_threads();
    step_threads = 1;
  }
  if (count > 1 && !step_threading) {
    step_threading = dThreadingAllocateMultiThreadedImplementation();
    step_pool = step_threading ? dThreadingAllocateThreadPool(count, 0, dAllocateFlagBasicData, nullptr)
                               : nullptr;
    if (step_pool) {
      dThreadingThreadPoolServeMultiThreadedImplementation(step_pool, step_threading);
      dWorldSetStepThreadingImplementation(world, dThreadingImplementationGetFunctions(step_threading),
                                           step_threading);
      step_threads = count;
    } else {
      ravn_log("physics: no pool of %d threads; the world steps on the main thread\n", count);
      stop_step_threads();
    }
  }
  // With islands side by side the library also splits each island's own step
  // over as many threads, and that split differs in the last bit from run to
  // run; islands side by side each on one thread would be exact, but the
  // library ties the two counts together. Demos and races compared across
  // machines need exact states, so the islands go one at a time, each stepped
  // on one thread as on the main thread.
  dWorldSetStepIslandsProcessingMaxThreadCount(world, 1);
  return step_threads;
}

int physics_step_threads() { return step_threads; }

int physics_world_create() {
  if (world)
    return 0;
  world = dWorldCreate();
  dWorldSetGravity(world, 0, -GRAVITY, 0);
  contact_group = dJointGroupCreate(0);
  step_threads = 1;
  // More threads than the main one make the step slower (one island after
  // another, the pool only hands the step over): 1 unless asked.
  physics_set_step_threads(ravn_option_int("physics-threads", 1));
  return 1;
}

void physics_world_destroy() {
  stop_step_threads();
  step_threads = 1;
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
