// Entry point of the game.
#include "core/home_folder.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "game_data_digest.h"
#include "platform/log.h"
#include "platform/message_box.h"

int main() {
  install_out_of_memory_handler();
  if (!home_folder_setup(QV_GAME_DATA_DIGEST)) {
    ravn_message_box("Problem starting Quorvel", "Can't find game data\n");
    ravn_log(nullptr);
    return 0;
  }
  message_ring_clear();
  console_print("Quorvel starting");
  console_print("Nothing more to do yet: shutting down");
  ravn_log(nullptr);
  return 0;
}
