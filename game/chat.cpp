/*
 * Limits how often console chat lines go on to the network client.
 */
#include "game/chat.h"

#include "core/game_clock.h"
#include "core/message_ring.h"
#include "game/net_client.h"

static double last_chat_time;

int chat_send_line(const char *line) {
  // A refusal leaves the time unchanged, so trying again does not lengthen the wait.
  if (game_clock <= last_chat_time + CHAT_INTERVAL) {
    console_print("No one likes a spammer");
    return 0;
  }
  last_chat_time = game_clock;
  net_send_chat(line); // without a connection it says so
  return 1;
}

void chat_reset() { last_chat_time = 0; }
