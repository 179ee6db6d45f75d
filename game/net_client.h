// The multiplayer client: the connection to a game server and its states,
// what the server reports of the other riders, the race clock against the
// server's, the reliable channel both ways, lap reports and file upload.
// Everything runs on the main thread inside net_client_frame, once per tick.
#pragma once
#include <cstdint>

#include "game/net_wire.h"
#include "platform/udp.h"
#include "sim/race_state.h"

struct race_rider_info;
struct stream;

enum net_state {
  NET_CONTACTING = 0,
  NET_SENDING_INFO = 3,
  NET_TRACK_ACKED = 5,
  NET_BIKES_ACKED = 7,
  NET_STARTED = 9,
  NET_RACING = 11,
  NET_RESTARTING = 14,
  NET_DISCONNECTING = 15,
};

enum {
  NET_FAKE_QUEUE = 1024,
  // Early frames this far ahead of the expected one are kept; a server
  // resends the rest.
  NET_EARLY_WINDOW = 256,
};

// One frame of either queue.
struct reliable_message {
  double resend_time; // 0: at the next chance
  reliable_message *next;
  uint32_t sequence;
  int length;
  uint8_t frame[NET_DATAGRAM_MAX];
};

struct net_fake_entry {
  double stamp;
  int length;
  udp_address from;
  uint8_t bytes[NET_DATAGRAM_MAX + 1];
};

struct net_client_record {
  const char *server_text; // null: no connection wanted (a copy we own)
  udp_address server_address;
  int socket;
  int state;
  double last_send_time;
  double disconnect_since; // when state 15 began
  int own_slot;
  uint32_t token;
  int grid_position;
  uint32_t race_id;
  uint32_t time_limit, laps, start_tick;
  uint8_t server_digest[20];
  const char *track_name;
  int highest_rider_info_slot;
  uint32_t newest_server_tick;
  int server_tick_estimate;
  int last_reported_gates;
  int rider_info_changed; // set by the menus and the console
  // Arcade physics forbidden by the server: setup_arcade_forbidden (sim).
  // Reliable channel.
  reliable_message *outgoing;
  uint32_t next_outgoing_sequence;
  reliable_message *early;
  uint32_t next_expected_sequence;
  // Upload.
  stream *upload;
  int upload_ready;
  double next_part_time;
  char namefile[1024];
  // Never reset: from the command line.
  double fake_lag;
  int fake_loss;
};
extern net_client_record net_client;

struct net_slot_info {
  int lineup = 0; // 0 none, 1 the local player, 5 a rider from the server
  const char *model = nullptr, *riding_gear = nullptr, *bike_graphics = nullptr, *wheel_graphics = nullptr,
             *helmet = nullptr; // null: default
  char number[RIDER_NUMBER_MAX + 1] = {};
  const char *name = nullptr;
  int ping = 0; // ticks
};
extern net_slot_info net_slots[NET_SLOTS];

// Per tick, before the world tick.
void net_client_frame();

// Asks for a connection: the next net_client_frame resolves and contacts the
// text ("host" or "host:port"; a leading "quorvel:" is dropped). Empty or
// null: none. Replaces a connection under way.
void net_connect(const char *server_text);
// Sends one disconnect when a socket is open, then resets.
void net_disconnect();
// Closes the socket and gives every field its idle value.
void net_reset();
// The Multiplayer screen's Disconnect: at once in state 0, else state 15; a
// second one in state 15 resets.
void net_menu_disconnect();
// The Multiplayer screen's Request Restart: sent in state 11.
void net_request_restart();

// The server password; kept only in memory, never shown or written.
void net_set_password(const char *password);
void net_set_fake(double lag_seconds, int loss_percent);
// Seeds the fake-loss draws (tests).
void net_seed_fake_loss(uint32_t seed);

// Appends a frame to the outgoing queue; "Not connected to server" without a socket.
void net_queue_reliable(int inner, const void *payload, int length);
// A chat line as typed.
void net_send_chat(const char *line);
// The console's "sendfile": starts uploading "@outgoing/" + name.
void net_send_file(const char *name);
void net_report_lap_progress();
// What the receive loop does with one datagram from the server's address.
void net_handle_server_datagram(const uint8_t *bytes, int length);

// The riders' names, the own ping and the server tick for the HUD (once a frame).
void net_fill_hud();

// "%d laps", "%d minutes" or "%d minutes + %d laps".
void net_race_format_text(char *out, int size, uint32_t time_limit, uint32_t laps);

// The line-up and the rider of a slot for the race start.
const int *net_lineup();
int net_is_lineup(const int *lineup);
// Number, model and images of a network slot (the local one included); 0 without info.
int net_rider_info(int slot, race_rider_info *out);

// At shutdown: disconnects, closes the socket and frees the queues.
void net_close();
