// The multiplayer datagrams, byte by byte: builders of every client message,
// one reader that checks each server message against the size of its fixed
// part, the states records, the reliable frames and their inner messages,
// the rider-information text and the password proof. Pure: no sockets, no
// module state. Integers are little-endian with no alignment.
#pragma once
#include <cstdint>

#include "sim/bike_state.h"

enum {
  NET_DEFAULT_PORT = 19800,
  NET_CLIENT_VERSION = 15,
  NET_SERVER_VERSION = 6,
  NET_DATAGRAM_MAX = 1023, // bytes read of a datagram; the rest is cut off
  NET_SLOTS = 160,
  NET_STATES_RECORD_BYTES = 47,
  NET_RELIABLE_PAYLOAD_MAX = 466,
  NET_RELIABLE_HEADER = 14,        // client frame bytes before the payload
  NET_SERVER_RELIABLE_HEADER = 6,  // server frame bytes before the payload
  NET_CLIENT_FRAME_MAX = NET_RELIABLE_HEADER + NET_RELIABLE_PAYLOAD_MAX,
  NET_CLIENT_INFO_HEADER = 41,
  NET_CLIENT_INFO_TEXT_MAX = 981,
  NET_RIDER_INFO_RELIABLE_MAX = 464,
  NET_LAP_ENTRY_BYTES = 12,
};

enum net_client_message_type {
  MSG_CONNECT = 0,
  MSG_CLIENT_INFO = 3,
  MSG_TRACK_ACK = 5,
  MSG_BIKE_ACK = 7,
  MSG_START_ACK = 9,
  MSG_CLIENT_STATE = 11,
  MSG_RESTART_REQUEST = 13,
  MSG_RESTART_ACK = 14,
  MSG_DISCONNECT = 15,
  MSG_RELIABLE = 17,
  MSG_ACK = 18,
};

enum net_server_message_type {
  MSG_SERVER_FULL = 1,
  MSG_WELCOME = 2,
  MSG_RACE_INFO = 4,
  MSG_RIDER_INFO = 6,
  MSG_RACE_START = 8,
  MSG_CLOCK = 10,
  MSG_STATES = 11,
  MSG_NEW_RACE = 14,
  MSG_DISCONNECTED = 15,
  MSG_SERVER_TEXT = 16,
  // MSG_RELIABLE and MSG_ACK as the client's.
};

enum net_inner_type {
  REL_RIDER_INFO = 3,
  REL_TEXT = 19,
  REL_LAP_REPORT = 21, // the client's report; the server's lap times
  REL_COMMAND = 24,
};

// Every fixed-size client message fits this.
enum { NET_SMALL_MESSAGE_MAX = 60 };

// Client builders: each fills out and returns the datagram's length.
int msg_connect_build(uint8_t out[13], int has_password);
int msg_client_info_build(uint8_t *out, uint32_t slot, uint32_t token, uint32_t proof,
                          const char *rider_info); // out: 41 + 981 bytes of room
// Track, start and restart acknowledgements: [9..12] the race id.
int msg_race_ack_build(uint8_t out[13], int type, uint32_t slot, uint32_t token, uint32_t race);
int msg_bike_ack_build(uint8_t out[17], uint32_t slot, uint32_t token, uint32_t race,
                       uint32_t highest_slot);
int msg_client_state_build(uint8_t out[60], uint32_t slot, uint32_t token, uint32_t race,
                           uint32_t newest_server_tick, uint32_t race_tick,
                           const uint8_t state[BIKE_STATE_BYTES]);
int msg_restart_request_build(uint8_t out[13], uint32_t slot, uint32_t token);
int msg_disconnect_build(uint8_t out[9], uint32_t slot, uint32_t token);
// The payload is cut to 466 bytes.
int msg_reliable_build(uint8_t out[NET_CLIENT_FRAME_MAX], uint32_t slot, uint32_t token,
                       uint32_t sequence, int inner, const void *payload, int length);
int msg_ack_build(uint8_t out[13], uint32_t slot, uint32_t token, uint32_t sequence);
// The lap report's 12 payload bytes; gate and tick -1 when no gate is crossed.
void rel_lap_report_payload(uint8_t out[12], uint32_t race, int32_t gate, int32_t tick);

// Digest bytes 3, 2, 1, 0 of RIPEMD-160(password, token little-endian), read
// as the u32 that puts them at bytes 9..12; 0 without a password.
uint32_t net_password_proof(const char *password, uint32_t token);

// The rider-information text, three lines, into out (room for cap bytes
// with the terminating zero). When the full text would be `limit` characters
// or longer, the short form "model\nnumber\nname" is written instead.
struct rider_info_fields {
  const char *model, *riding_gear, *bike_graphics, *wheel_graphics, *helmet;
  const char *number, *name;
};
int rider_info_text(char *out, int cap, const rider_info_fields &f, int limit);

// What a received rider-information text holds; missing fields are flagged
// absent. Texts point into the caller's buffers.
enum { RIDER_NAME_MAX = 63, RIDER_NUMBER_MAX = 3, RIDER_FIELD_MAX = 255 };
struct rider_info_read {
  int names_present; // how many of the five names the first line held (0..5)
  char names[5][RIDER_FIELD_MAX + 1]; // model, riding gear, bike, wheel, helmet
  int number_present;
  char number[RIDER_NUMBER_MAX + 1];
  int name_present;
  char name[RIDER_NAME_MAX + 1];
};
void rider_info_parse(const char *text, int length, rider_info_read *out);

// A server datagram checked against its type's fixed part. Types the client
// does not handle come back as 0, as do short ones and ticks, time limits
// and laps past 2^31 - 1 (which the signed race clock cannot hold).
struct server_message {
  int type;
  uint32_t race;       // race info, rider info, race start, clock, states, new race
  uint32_t slot;       // welcome: own slot; rider info: its slot; race start: grid position
  uint32_t token;      // welcome
  uint32_t version;    // welcome
  uint32_t time_limit, laps, start_tick; // race info
  const uint8_t *digest;                 // race info: 20 bytes
  uint32_t server_tick, echo;            // clock, states
  uint32_t count;                        // states: records announced
  uint32_t sequence;                     // reliable, ack
  int inner;                             // reliable
  const uint8_t *body;                   // text, states records, reliable payload
  int body_length;
};
int net_read_server_message(const uint8_t *data, int length, server_message *out);

struct states_record {
  int slot, ping;
  uint32_t tick;
  const uint8_t *state; // 39 bytes
};
// Record i of a states message; 0 when it would run past the datagram.
int net_states_record(const server_message &m, uint32_t i, states_record *out);

// The server's lap times: race id and count, then the entries that lie
// inside the payload.
struct lap_time_entry {
  uint32_t slot, gate, tick;
};
int net_lap_times_header(const uint8_t *payload, int length, uint32_t *race, uint32_t *count);
int net_lap_times_entry(const uint8_t *payload, int length, uint32_t i, lap_time_entry *out);

uint32_t net_get_u32(const uint8_t *p);
void net_put_u32(uint8_t *p, uint32_t v);
