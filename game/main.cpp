// Entry point of the game.
#include "core/memory.h"
#include "game/frame_loop.h"
#include "game/startup.h"
#include "game_data_digest.h"

int main(int argc, char **argv) {
  install_out_of_memory_handler();
  switch (game_startup(argc, argv, QV_GAME_DATA_DIGEST)) {
  // This outcome skips game_shutdown; the other two both reach it, one after the frame loop and
  // one directly.
  case STARTUP_EXIT: return game.exit_status;
  case STARTUP_RUN: frame_loop_run(); break;
  case STARTUP_SHUTDOWN: break;
  }
  return game_shutdown();
}
