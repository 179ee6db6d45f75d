#include "game/chat.h"

#include "core/game_clock.h"
#include "core/message_ring.h"
#include "sim/race_state.h"

static double last_chat_time;

int chat_send_line(const char *line) {
  if (game_clock <= last_chat_time + CHAT_INTERVAL) {
    console_print("No one likes a spammer");
    return 0;
  }
  last_chat_time = game_clock;
  if (!race_client.online) {
    console_print("Not connected to server");
    return 1;
  }
  // No reliable channel to the server yet: the line stays on this screen.
  console_print(line);
  return 1;
}

void chat_reset() { last_chat_time = 0; }
