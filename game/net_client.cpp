/*
 * Runs the client side of an online race, from first contact through the join steps and the racing
 * itself to the disconnect. net_client_frame drives it once a tick: it opens the socket when an
 * address is waiting, receives, and then sends upload parts, reliable messages and whatever the
 * current state calls for. Incoming datagrams pass through net_handle_server_datagram, which
 * accepts the race messages only in the states they fit and moves the state on. net_client and
 * net_slots hold the shared connection data, and sync_race_client copies what the race code needs.
 * Reliable messages carry sequence numbers and wait in a queue until the server acknowledges them.
 */
#include "game/net_client.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/game_clock.h"
#include "core/message_ring.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/strings.h"
#include "core/widgets.h"
#include "game/frame_loop.h"
#include "game/race_start.h"
#include "render/hud.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_setup.h"
#include "sim/bike_state.h"
#include "sim/gates.h"
#include "sim/race_order.h"
#include "sim/state_history.h"
#include "track/loaded_track.h"
#include "track/track_list.h"

static net_client_record idle_client() {
  net_client_record c{};
  c.socket = -1;
  // NET_SLOTS, one past the last valid index, stands for no slot in all three fields, so a test
  // against it must come before any array access.
  c.own_slot = c.grid_position = c.highest_rider_info_slot = NET_SLOTS;
  return c;
}

net_client_record net_client = idle_client();
net_slot_info net_slots[NET_SLOTS];

// Per-state messages repeat this often until the server answers.
constexpr double RESEND_SECONDS = 1.0;
constexpr double RELIABLE_RESEND_SECONDS = 0.5;
constexpr double UPLOAD_PART_SECONDS = 0.25;
constexpr int UPLOAD_PART_BYTES = 256;
// Without an answer to the disconnect for this long the client lets go.
constexpr double DISCONNECT_GIVE_UP_SECONDS = 10;
// Lines a server may put into the console and log: a burst, then a few a second.
constexpr double SERVER_LINES_BURST = 20;
constexpr double SERVER_LINES_PER_SECOND = 5;
// Menu screens during which a changed rider is not sent yet.
constexpr int MENU_BIKE_SETUP_SCREEN = 7, MENU_LIST_CHOOSER_SCREEN = 2;

static char password[256]; // in memory only
// Mirrors the lineup field of net_slots as a plain array, the form start_race takes.
static int lineup_entries[NET_SLOTS];

static net_fake_entry fake_queue[NET_FAKE_QUEUE];
// The queue is a ring: fake_head is the oldest entry, and the first free one is fake_count places
// further on, modulo the size.
static int fake_head, fake_count;
static uint32_t fake_random = 1;

static double server_line_budget = SERVER_LINES_BURST, server_line_time;

// To be called after the socket, address, slot or grid position changes, or the race code goes on
// with old values. The address counts as set before a socket exists; online needs the socket.
static void sync_race_client() {
  loop.server_address_set = net_client.server_text != nullptr;
  race_client.online = net_client.socket >= 0;
  race_client.local_slot = net_client.own_slot;
  race_client.grid_position = net_client.grid_position;
}

// Server texts and what a server can provoke over and over go through here.
static void server_print(const char *text) {
  // An allowance that each line reduces by 1 and that grows by 5 a second up to 20. After a burst
  // has used it up, 0.4 s pays for 2 more lines; lines beyond it are dropped. A clock that was set
  // back adds nothing.
  if (game_clock > server_line_time)
    server_line_budget += (game_clock - server_line_time) * SERVER_LINES_PER_SECOND;
  server_line_time = game_clock;
  if (server_line_budget > SERVER_LINES_BURST)
    server_line_budget = SERVER_LINES_BURST;
  if (server_line_budget < 1)
    return;
  server_line_budget -= 1;
  console_print(text);
}

// Sends one datagram to the server; on success prints `said` (when any).
static int send_to_server(const uint8_t *bytes, int n, const char *said) {
  if (net_client.socket < 0)
    return 0;
  // A failed send loses this datagram only; the connection stays open.
  if (udp_send_to(net_client.socket, bytes, n, &net_client.server_address) < 0) {
    if (const char *e = udp_error_text())
      console_printf("sendto error (%.100s)", e);
    return 0;
  }
  if (said)
    console_print(said);
  return 1;
}

static void free_list(reliable_message *m) {
  while (m) {
    // Read before the delete, as the node is gone afterwards.
    reliable_message *next = m->next;
    delete m;
    m = next;
  }
}

static void close_upload() {
  if (net_client.upload)
    stream_delete(net_client.upload);
  net_client.upload = nullptr;
}

static void clear_slots() {
  for (net_slot_info &s : net_slots)
    s = net_slot_info{};
  memset(lineup_entries, 0, sizeof lineup_entries);
  // These must be cleared together with the slots: apply_states ignores a tick that is not above
  // the newest stored one, so ticks of an earlier race could block those of the next.
  rider_state_histories_reset();
  memset(race_client.newest_state_tick, 0, sizeof race_client.newest_state_tick);
}

// Releases everything net_client owns before the record is overwritten. It tells the server
// nothing; net_disconnect does that first. The fake lag and loss settings survive.
void net_reset() {
  udp_close(net_client.socket);
  free_list(net_client.outgoing);
  free_list(net_client.early);
  close_upload();
  // Allocated by strdup, hence free and not delete.
  free((void *)net_client.server_text);
  double lag = net_client.fake_lag;
  int loss = net_client.fake_loss;
  net_client = idle_client();
  net_client.fake_lag = lag;
  net_client.fake_loss = loss;
  off_course_bias = OFF_COURSE_BIAS_DEFAULT;
  off_course_scale = OFF_COURSE_SCALE_DEFAULT;
  setup_arcade_forbidden = 0;
  // Datagrams still queued belong to the connection that has just been closed.
  fake_head = fake_count = 0;
  server_line_budget = SERVER_LINES_BURST;
  server_line_time = game_clock;
  sync_race_client();
}

// Only stores the address; net_client_frame resolves it and opens the socket. Null or empty text
// leaves the client idle. The text must not be net_client.server_text itself, which net_reset
// frees before it is copied.
void net_connect(const char *text) {
  if (net_client.socket >= 0)
    net_disconnect();
  net_reset();
  if (text && strncmp(text, "quorvel:", 8) == 0)
    text += 8;
  if (text && text[0])
    net_client.server_text = strdup(text);
  sync_race_client();
}

// Sends one goodbye and lets go without waiting for an answer, unlike net_menu_disconnect, which
// has it repeated.
void net_disconnect() {
  if (net_client.socket >= 0) {
    uint8_t m[9];
    msg_disconnect_build(m, (uint32_t)net_client.own_slot, net_client.token);
    send_to_server(m, sizeof m, "Disconnecting");
  }
  net_reset();
}

static void enter_state(int state) {
  // Set only on entering the state, so further server texts that ask for it again do not extend
  // the 10 s limit.
  if (state == NET_DISCONNECTING && net_client.state != NET_DISCONNECTING)
    net_client.disconnect_since = game_clock;
  net_client.state = state;
  // Zero lets the resend test in net_client_frame pass straight away, so the new state's message
  // need not wait out the interval.
  net_client.last_send_time = 0;
}

void net_menu_disconnect() {
  // During contact there is no slot or token yet to sign off with, and a second request while
  // disconnecting means the wait is cut short.
  if (net_client.socket < 0 || net_client.state == NET_CONTACTING ||
      net_client.state == NET_DISCONNECTING) {
    console_print("Disconnected");
    net_reset();
    return;
  }
  enter_state(NET_DISCONNECTING);
}

void net_request_restart() {
  if (net_client.socket < 0 || net_client.state != NET_RACING)
    return;
  uint8_t m[13];
  msg_restart_request_build(m, (uint32_t)net_client.own_slot, net_client.token);
  // Sent once, outside the reliable queue, so a lost request is not repeated.
  send_to_server(m, sizeof m, nullptr);
}

void net_set_password(const char *p) {
  // Copied and cut to 255 characters; null clears it.
  snprintf(password, sizeof password, "%s", p ? p : "");
}

void net_set_fake(double lag, int loss) {
  // The lag is limited to 0..1 s and the loss to 0..100 percent.
  net_client.fake_lag = lag < 0 ? 0 : lag > 1 ? 1 : lag;
  net_client.fake_loss = loss < 0 ? 0 : loss > 100 ? 100 : loss;
}

// A state of 0 would stay 0 through every shift and xor below, so it is replaced by 1.
void net_seed_fake_loss(uint32_t seed) { fake_random = seed ? seed : 1; }

// 0..32767.
static int fake_draw() {
  fake_random ^= fake_random << 13;
  fake_random ^= fake_random >> 17;
  fake_random ^= fake_random << 5;
  // Dropping 17 of the 32 bits leaves the upper 15.
  return (int)(fake_random >> 17);
}

// Reliable channel ---------------------------------------------------------------

void net_queue_reliable(int inner, const void *payload, int length) {
  if (net_client.socket < 0) {
    console_print("Not connected to server");
    return;
  }
  reliable_message *m = new reliable_message;
  // Zero makes the message due as soon as it reaches the head of the queue.
  m->resend_time = 0;
  m->next = nullptr;
  // Taken only after the connection check, so a refused message leaves no gap in the numbering.
  m->sequence = net_client.next_outgoing_sequence++;
  m->length = msg_reliable_build(m->frame, (uint32_t)net_client.own_slot, net_client.token,
                                 m->sequence, inner, payload, length);
  // Appended at the tail, because the server is to get the messages in the order they were queued.
  reliable_message **tail = &net_client.outgoing;
  while (*tail)
    tail = &(*tail)->next;
  *tail = m;
}

static void resend_step() {
  // Only the head is sent, again every 0.5 s, until handle_ack removes it. Later messages wait, so
  // at most one is unacknowledged on the way.
  reliable_message *head = net_client.outgoing;
  if (!head || !(head->resend_time < game_clock))
    return;
  head->resend_time = game_clock + RELIABLE_RESEND_SECONDS;
  send_to_server(head->frame, head->length, nullptr);
}

static void handle_ack(uint32_t sequence) {
  reliable_message *head = net_client.outgoing;
  // A repeated acknowledgment for a message already removed matches nothing and has no effect.
  if (head && head->sequence == sequence) {
    net_client.outgoing = head->next;
    delete head;
  }
}

void net_send_chat(const char *line) {
  net_queue_reliable(REL_TEXT, line, (int)strnlen(line, NET_RELIABLE_PAYLOAD_MAX));
}

void net_send_file(const char *name) {
  if (net_client.upload) {
    console_print("Stopping previous transfer");
    close_upload();
  }
  char path[1024];
  snprintf(path, sizeof path, "@outgoing/%s", name);
  net_client.upload = stream_new(path, "rb");
  // Prepared now but queued last: upload_step sends it after the final part.
  snprintf(net_client.namefile, sizeof net_client.namefile, "namefile %s", name);
  const char command[] = "sendfile";
  net_queue_reliable(REL_COMMAND, command, (int)strlen(command));
  console_print("Sending file");
}

// Waits for the server's sendready, then queues at most 256 bytes every 0.25 s, which is 1024
// bytes a second.
static void upload_step() {
  if (!net_client.upload_ready || game_clock < net_client.next_part_time || !net_client.upload)
    return;
  net_client.next_part_time = game_clock + UPLOAD_PART_SECONDS;
  uint8_t part[10 + UPLOAD_PART_BYTES];
  // Ten characters without the terminator; the file's bytes follow directly.
  memcpy(part, "sendpart -", 10);
  int n = stream_read(net_client.upload, part + 10, UPLOAD_PART_BYTES);
  if (n > 0) {
    net_queue_reliable(REL_COMMAND, part, 10 + n);
    return;
  }
  // Nothing more to read. The name goes through the same ordered queue, so it arrives behind the
  // parts.
  close_upload();
  net_queue_reliable(REL_COMMAND, net_client.namefile, (int)strlen(net_client.namefile));
}

// Gate positions a lap-times entry may name: the first lap's list and the
// normal lap's for every lap and two more, within what a bike can hold.
static uint32_t lap_gate_bound() {
  // Negative counts become 0, and 64 bits keep a huge lap count from wrapping the product. With 30
  // positions in the first lap, 25 in a normal one and 4 laps the bound is 30 + 25 * 6 = 180. A
  // time-limited race has no fixed lap count and gets the maximum.
  uint64_t f = (uint64_t)(loaded_track.first_lap_count > 0 ? loaded_track.first_lap_count : 0);
  uint64_t p = (uint64_t)(loaded_track.normal_lap_count > 0 ? loaded_track.normal_lap_count : 0);
  uint64_t bound = net_client.time_limit ? GATE_POSITIONS_MAX : f + p * (net_client.laps + 2ull);
  return (uint32_t)(bound < GATE_POSITIONS_MAX ? bound : GATE_POSITIONS_MAX);
}

static void handle_lap_times(const uint8_t *payload, int length) {
  uint32_t race, count;
  if (!net_lap_times_header(payload, length, &race, &count) || race != net_client.race_id)
    return;
  uint32_t bound = lap_gate_bound();
  lap_time_entry e;
  for (uint32_t i = 0; i < count && net_lap_times_entry(payload, length, i, &e); i++) {
    // The own bike is left out because it records its gates locally. The tick limit keeps the
    // conversion to int from turning negative.
    if (e.slot >= NET_SLOTS || (int)e.slot == net_client.own_slot || e.gate >= bound ||
        e.tick > 0x7fffffffu)
      continue;
    bike_record *b = rider_slots.slot[e.slot].bike;
    if (!b)
      continue;
    bike_set_gate_tick(b, (int)e.gate, (int)e.tick);
    bike_reset_gates(b, (int)e.gate + 1);
  }
  // Once after the whole list, not for each entry.
  update_race_results();
}

// Works on a plain char, where isspace would need a cast for negative values.
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

static void handle_server_command(const char *text) {
  float v;
  if (strcmp(text, "no_arcade") == 0) {
    setup_arcade_forbidden = 1;
    if (setup_find("arcade")->choice->current == 1)
      console_print("Arcade physics disabled");
    // Bikes already in the race are switched too, limited to local human riders.
    for (rider_slot &s : rider_slots.slot)
      if (s.kind == RIDER_LOCAL_HUMAN && s.bike)
        bike_set_arcade(s.bike, 0);
  } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
    // sscanf also accepts "nan" and "inf", which must not reach the physics settings.
    if (std::isfinite(v))
      off_course_bias = v;
  } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
    if (std::isfinite(v))
      off_course_scale = v;
  } else if (strcmp(text, "sendready") == 0) {
    net_client.upload_ready = 1;
  } else {
    const char *p = text;
    while (is_blank(*p))
      p++;
    // Must be a whole word: text after a blank is allowed, while "senddeniedx" is not taken.
    if (strncmp(p, "senddenied", 10) == 0 && (p[10] == 0 || is_blank(p[10]))) {
      console_print("Send file denied");
      net_client.upload_ready = 0;
      close_upload();
      net_client.namefile[0] = 0;
    }
  }
}

static void deliver(const reliable_message *m) {
  const uint8_t *payload = m->frame + NET_SERVER_RELIABLE_HEADER;
  int length = m->length - NET_SERVER_RELIABLE_HEADER;
  // The frame begins with the type byte and four sequence bytes, so the inner type is at offset 5.
  int inner = m->frame[5];
  if (inner == REL_LAP_REPORT) {
    handle_lap_times(payload, length);
    return;
  }
  if (inner != REL_TEXT && inner != REL_COMMAND)
    return;
  // The payload carries no terminator, hence the extra byte.
  char text[NET_DATAGRAM_MAX + 1];
  memcpy(text, payload, (size_t)length);
  text[length] = 0;
  if (inner == REL_TEXT)
    server_print(text);
  else
    handle_server_command(text);
}

static reliable_message *node_of(const uint8_t *d, int n) {
  // A copy is needed because the receive buffer is reused while an early message may wait for
  // those before it.
  reliable_message *m = new reliable_message;
  m->resend_time = 0;
  m->next = nullptr;
  m->sequence = net_get_u32(d + 1);
  m->length = n;
  memcpy(m->frame, d, (size_t)n);
  return m;
}

static void handle_reliable(const uint8_t *d, int n, uint32_t s) {
  uint32_t &e = net_client.next_expected_sequence;
  // Too far ahead to keep: no ack either, so the server sends it again later.
  if (s > e && s - e > NET_EARLY_WINDOW)
    return;
  // Acknowledged even when it is a duplicate: a repeat suggests that the earlier acknowledgment
  // was lost, and without a new one the server would keep sending.
  uint8_t ack[13];
  msg_ack_build(ack, (uint32_t)net_client.own_slot, net_client.token, s);
  send_to_server(ack, sizeof ack, nullptr);
  if (s < e)
    return;
  // Kept sorted and without duplicates. If 5 is expected and 7 and then 6 arrive, the list becomes
  // 6, 7; once 5 comes, the loop below delivers all three in order.
  if (s > e) {
    reliable_message **at = &net_client.early;
    while (*at && (*at)->sequence < s)
      at = &(*at)->next;
    if (*at && (*at)->sequence == s)
      return;
    reliable_message *m = node_of(d, n);
    m->next = *at;
    *at = m;
    return;
  }
  reliable_message *now = node_of(d, n);
  e++;
  deliver(now);
  delete now;
  // The first gap ends the loop. An entry below the expected number would be dropped without being
  // delivered.
  while (net_client.early && net_client.early->sequence <= e) {
    reliable_message *m = net_client.early;
    net_client.early = m->next;
    if (m->sequence == e) {
      e++;
      deliver(m);
    }
    delete m;
  }
}

void net_report_lap_progress() {
  int own = net_client.own_slot;
  if (own >= NET_SLOTS || net_client.grid_position >= NET_SLOTS || !rider_slots.slot[own].bike)
    return;
  const bike_record *b = rider_slots.slot[own].bike;
  int c = bike_get_gates_crossed(b);
  // Any change is reported, including a count that went down; an unchanged count sends nothing.
  if (c == net_client.last_reported_gates)
    return;
  net_client.last_reported_gates = c;
  uint8_t payload[12];
  // The message names the last gate by index: 3 gates crossed report index 2 and its tick, none
  // report -1 for both.
  rel_lap_report_payload(payload, net_client.race_id, c - 1, c > 0 ? bike_get_gate_tick(b, c - 1) : -1);
  net_queue_reliable(REL_LAP_REPORT, payload, sizeof payload);
}

// Rider information ---------------------------------------------------------------

static const char *choice_name(const char *key) {
  const char *path = setup_texture_path(key);
  return path ? path : "";
}

static void own_rider_info(char *out, int cap, int limit) {
  const choice_option *bike = setup_find("bike")->choice;
  rider_info_fields f = {
      .model = widget_choice_name(bike),
      .riding_gear = choice_name("rider_texture"),
      .bike_graphics = choice_name("bike_texture"),
      .wheel_graphics = choice_name("wheel_texture"),
      .helmet = choice_name("head_texture"),
      .number = setup_find("number")->text->text,
      .name = setup_find("name")->text->text,
  };
  rider_info_text(out, cap, f, limit);
}

// A texture named by the server: an "@" name of a file the game has, else
// the default.
static const char *server_texture(const char *name) {
  int gzip;
  // The name must start with "@", pass the name check and exist in the file index; otherwise the
  // null result selects the default.
  if (name[0] != '@' || !data_name_is_safe(name + 1) || !file_index_find(name + 1, &gzip))
    return nullptr;
  // Interned because the parsed text lives in a local of the caller.
  return string_intern(name);
}

static void read_rider_info(int slot, const uint8_t *text, int length) {
  rider_info_read r;
  rider_info_parse((const char *)text, length, &r);
  net_slot_info &s = net_slots[slot];
  // In the order of the fields in the text. Fields the text does not contain keep their earlier
  // value.
  const char **names[5] = {&s.model, &s.riding_gear, &s.bike_graphics, &s.wheel_graphics, &s.helmet};
  for (int k = 0; k < r.names_present; k++) {
    // The model is a plain name without "@", so it gets the name check but no file lookup.
    if (k == 0)
      s.model = r.names[0][0] && data_name_is_safe(r.names[0]) ? string_intern(r.names[0]) : nullptr;
    else
      *names[k] = server_texture(r.names[k]);
  }
  if (r.number_present)
    snprintf(s.number, sizeof s.number, "%s", r.number);
  if (r.name_present)
    s.name = string_intern(r.name);
}

const int *net_lineup() { return lineup_entries; }
// Compares addresses and not contents: it tells whether a line-up is this very array.
int net_is_lineup(const int *lineup) { return lineup == lineup_entries; }

int net_rider_info(int slot, race_rider_info *out) {
  if (slot < 0 || slot >= NET_SLOTS || !net_slots[slot].lineup)
    return 0;
  const net_slot_info &s = net_slots[slot];
  *out = race_rider_info{s.number, s.model, s.riding_gear, s.helmet, s.bike_graphics, s.wheel_graphics};
  return 1;
}

// Messages -----------------------------------------------------------------------

static void history_append(int slot, int tick, const uint8_t state[BIKE_STATE_BYTES]) {
  state_history &h = rider_state_history[slot];
  // The same tick is not stored twice in a row. Otherwise the ring moves on by one and overwrites
  // its oldest entry.
  if (h.entries[h.newest].tick == tick)
    return;
  h.newest = (h.newest + 1) % STATE_HISTORY_ENTRIES;
  h.entries[h.newest].tick = tick;
  memcpy(h.entries[h.newest].state, state, BIKE_STATE_BYTES);
}

void net_fill_hud() {
  int own = net_client.own_slot;
  // The own slot equals NET_SLOTS until the server assigns one, hence the range test.
  hud_network.own_ping_ticks = own >= 0 && own < NET_SLOTS ? net_slots[own].ping : 0;
  hud_network.server_tick_estimate = net_client.server_tick_estimate;
  for (int i = 0; i < NET_SLOTS && i < MAX_RIDER_SLOTS; i++)
    snprintf(hud_network.names[i], HUD_NAME_SIZE, "%s", net_slots[i].name ? net_slots[i].name : "");
}

void net_race_format_text(char *out, int size, uint32_t time_limit, uint32_t laps) {
  if (time_limit == 0) {
    snprintf(out, (size_t)size, "%d laps", (int)laps);
    return;
  }
  // Rounded to whole minutes: 38400 ticks of 1/128 s are 300 s, so 5.
  int minutes = (int)lround(time_limit * TICK_SECONDS / 60);
  if (laps == 0)
    snprintf(out, (size_t)size, "%d minutes", minutes);
  else
    snprintf(out, (size_t)size, "%d minutes + %d laps", minutes, (int)laps);
}

static void own_ping(uint32_t echo) {
  // An echo of 0 carries no tick to measure from. Otherwise the ping is the age of the echoed
  // tick: 1000 - 984 = 16.
  if (echo && net_client.own_slot < NET_SLOTS)
    net_slots[net_client.own_slot].ping = (int)((uint32_t)race_state.current_tick - echo);
}

static void clock_update(const server_message &m, int from_clock) {
  if (from_clock)
    own_ping(m.echo);
  // The first message of a race sets the local tick to the server's.
  if (net_client.newest_server_tick == 0)
    race_state.current_tick = (int)m.server_tick;
  // Datagrams can arrive out of order; an older one must not turn the estimate back.
  if (m.server_tick > net_client.newest_server_tick) {
    net_client.newest_server_tick = m.server_tick;
    net_client.server_tick_estimate = (int)m.server_tick;
  }
  // The first clock or state message after the start completes the join, so the format is printed
  // once a race.
  if (net_client.state == NET_STARTED) {
    char text[64];
    net_race_format_text(text, sizeof text, net_client.time_limit, net_client.laps);
    console_print(text);
  }
  net_client.state = NET_RACING;
}

static void apply_states(const server_message &m) {
  for (uint32_t i = 0; i < m.count; i++) {
    states_record r;
    // A record that cannot be read ends the whole message before clock_update, though the records
    // before it have already been applied.
    if (!net_states_record(m, i, &r)) {
      server_print("State packet too small");
      return;
    }
    int s = r.slot;
    if (s < NET_SLOTS && r.tick <= 0x7fffffffu) {
      rider_slot &slot = rider_slots.slot[s];
      int t = (int)r.tick, prev = race_client.newest_state_tick[s];
      // Only a newer state of another rider is applied: the own bike is simulated here, and a late
      // datagram would throw a bike back.
      if (slot.kind == RIDER_STATE_DRIVEN && slot.bike && s != net_client.own_slot && t > prev) {
        if (net_client.grid_position < NET_SLOTS)
          bike_state_unpack(slot.bike, r.state, BIKE_STATE_VERSION, t - prev);
        net_slots[s].ping = r.ping;
        race_client.newest_state_tick[s] = t;
        history_append(s, t, r.state);
      }
    }
    own_ping(m.echo);
  }
  // Passes 0 because the echo was already used in the loop above.
  clock_update(m, 0);
}

static void handle_race_info(const server_message &m) {
  net_client.race_id = m.race;
  net_client.time_limit = m.time_limit;
  net_client.laps = m.laps;
  net_client.start_tick = m.start_tick;
  memcpy(net_client.server_digest, m.digest, 20);
  char name[256];
  // The track name is cut to 255 bytes and then terminated.
  int n = m.body_length < (int)sizeof name - 1 ? m.body_length : (int)sizeof name - 1;
  memcpy(name, m.body, (size_t)n);
  name[n] = 0;
  // Without the track the race cannot be joined, so the client leaves before any race state is
  // cleared.
  if (track_list_find(name) < 0) {
    char line[200];
    snprintf(line, sizeof line, "Can't find track '%.150s'", name);
    server_print(line);
    enter_state(NET_DISCONNECTING);
    return;
  }
  net_client.track_name = string_intern(name);
  enter_state(NET_TRACK_ACKED);
  clear_slots();
  net_client.server_tick_estimate = 0;
  // Zero makes clock_update adopt the server's tick again with the next message.
  net_client.newest_server_tick = 0;
  net_client.last_reported_gates = 0;
  net_client.grid_position = NET_SLOTS;
  // No rider information yet, so whichever slot comes first is accepted.
  net_client.highest_rider_info_slot = NET_SLOTS;
}

static void handle_race_start(const server_message &m) {
  int own = net_client.own_slot; // below 160: the gate of every such message
  lineup_entries[own] = LINEUP_PLAYER;
  net_slots[own].lineup = LINEUP_PLAYER;
  read_rider_info(own, m.body, m.body_length);
  net_client.grid_position = (int)m.slot;
  // Must come before start_race, so that the race starts with the new slot and grid position.
  sync_race_client();
  start_race(lineup_entries, 0, setting_record_demo.current, (int)net_client.time_limit,
             (int)net_client.laps, 0);
  enter_state(NET_STARTED);
  // Checked after start_race, when loaded_track is to describe this race's track. A mismatch
  // replaces the state just entered.
  if (memcmp(loaded_track.track_digest, net_client.server_digest, 20) != 0) {
    console_printf("Client track modified - does not match server's track (%.100s)",
                   net_client.track_name);
    enter_state(NET_DISCONNECTING);
  }
}

// Lists the messages that make sense before a slot is assigned. The others are dropped until then,
// which keeps own_slot a valid index in their handlers.
static bool needs_slot(int type) {
  return type != MSG_SERVER_FULL && type != MSG_WELCOME && type != MSG_DISCONNECTED &&
         type != MSG_SERVER_TEXT && type != MSG_RELIABLE && type != MSG_ACK;
}

void net_handle_server_datagram(const uint8_t *d, int n) {
  server_message m;
  if (!net_read_server_message(d, n, &m))
    return;
  if (needs_slot(m.type) && net_client.own_slot >= NET_SLOTS)
    return;
  int st = net_client.state;
  bool same_race = m.race == net_client.race_id;
  switch (m.type) {
  case MSG_SERVER_FULL:
    server_print("Server is full");
    break;
  case MSG_WELCOME:
    // A repeated welcome is ignored, so slot and token stay the same for the whole connection.
    if (st != NET_CONTACTING)
      break;
    net_client.own_slot = (int)m.slot;
    net_client.token = m.token;
    if (m.version == NET_SERVER_VERSION) {
      enter_state(NET_SENDING_INFO);
    } else {
      console_print("Server version does not match client version");
      enter_state(NET_DISCONNECTING);
    }
    break;
  case MSG_RACE_INFO:
    // The first race is taken whatever its number. After a restart only the race that MSG_NEW_RACE
    // announced fits.
    if ((st == NET_SENDING_INFO || st == NET_RESTARTING) && (net_client.race_id == 0 || same_race))
      handle_race_info(m);
    break;
  case MSG_RIDER_INFO:
    // Riders are taken in rising slot order: after slot 3, a repeat of 3 or an earlier slot is
    // ignored and 4 is accepted. The acknowledgment then names the highest one.
    if ((st == NET_TRACK_ACKED || st == NET_BIKES_ACKED) && same_race && m.slot < NET_SLOTS &&
        (net_client.highest_rider_info_slot == NET_SLOTS ||
         (int)m.slot > net_client.highest_rider_info_slot)) {
      read_rider_info((int)m.slot, m.body, m.body_length);
      net_client.highest_rider_info_slot = (int)m.slot;
      net_slots[m.slot].lineup = LINEUP_NETWORK;
      lineup_entries[m.slot] = LINEUP_NETWORK;
      enter_state(NET_BIKES_ACKED);
    }
    break;
  case MSG_RACE_START:
    // Also accepted straight after the track step, since there may be no other rider to describe.
    if ((st == NET_TRACK_ACKED || st == NET_BIKES_ACKED) && same_race)
      handle_race_start(m);
    break;
  case MSG_CLOCK:
    if ((st == NET_STARTED || st == NET_RACING) && same_race)
      clock_update(m, 1);
    break;
  case MSG_STATES:
    if ((st == NET_STARTED || st == NET_RACING) && same_race)
      apply_states(m);
    break;
  case MSG_NEW_RACE:
    if ((st == NET_STARTED || st == NET_RACING) && m.race > net_client.race_id) {
      net_client.race_id = m.race;
      net_client.state = NET_RESTARTING;
    }
    break;
  case MSG_DISCONNECTED:
    console_print("Disconnected");
    // Closes the socket, which also ends the loop in net_receive_messages.
    net_reset();
    break;
  case MSG_SERVER_TEXT: {
    char text[NET_DATAGRAM_MAX + 1];
    memcpy(text, m.body, (size_t)m.body_length);
    text[m.body_length] = 0;
    server_print(text);
    enter_state(NET_DISCONNECTING);
    break;
  }
  case MSG_RELIABLE:
    handle_reliable(d, n > NET_DATAGRAM_MAX ? NET_DATAGRAM_MAX : n, m.sequence);
    break;
  case MSG_ACK:
    handle_ack(m.sequence);
    break;
  default:
    break;
  }
}

// The next datagram, directly or through the fake lag and loss queue; -1 when none.
static int next_datagram(uint8_t *out, udp_address *from) {
  if (net_client.fake_lag == 0 && net_client.fake_loss == 0)
    return udp_receive_from(net_client.socket, out, NET_DATAGRAM_MAX, from);
  // Empties the socket into the ring until nothing is left or the ring is full; what does not fit
  // stays in the socket for a later call.
  while (fake_count < NET_FAKE_QUEUE) {
    net_fake_entry &e = fake_queue[(fake_head + fake_count) % NET_FAKE_QUEUE];
    int n = udp_receive_from(net_client.socket, e.bytes, sizeof e.bytes, &e.from);
    if (n < 0)
      break;
    e.length = n;
    e.stamp = game_clock;
    // The draw is 0..32767, so a loss of 50 compares it with 16350 and drops about half. A dropped
    // datagram does not raise the count, and the next one overwrites it.
    if (fake_draw() >= net_client.fake_loss * 327)
      fake_count++;
  }
  if (fake_count == 0)
    return -1;
  net_fake_entry &oldest = fake_queue[fake_head];
  // Only the oldest entry is tested: all wait equally long, so the order of arrival is kept.
  if (!(oldest.stamp + net_client.fake_lag < game_clock))
    return -1;
  int n = oldest.length < NET_DATAGRAM_MAX ? oldest.length : NET_DATAGRAM_MAX;
  memcpy(out, oldest.bytes, (size_t)n);
  *from = oldest.from;
  fake_head = (fake_head + 1) % NET_FAKE_QUEUE;
  fake_count--;
  return n;
}

void net_receive_messages() {
  uint8_t d[NET_DATAGRAM_MAX];
  // Tested again on each pass, because a handled message can reset the connection.
  while (net_client.socket >= 0) {
    udp_address from;
    int n = next_datagram(d, &from);
    if (n < 0) {
      if (const char *e = udp_error_text())
        server_print(e);
      return;
    }
    // Datagrams from any other address are skipped without a message.
    if (!udp_address_equal(&from, &net_client.server_address))
      continue;
    net_handle_server_datagram(d, n);
  }
}

// The per-tick step --------------------------------------------------------------

static void send_connect() {
  uint8_t m[13];
  // Only tells whether a password is set; the proof derived from it follows with the client info,
  // once there is a token.
  msg_connect_build(m, password[0] != 0);
  send_to_server(m, sizeof m, "Contacting server");
}

static void act_on_state() {
  // The state alone chooses the message. It is repeated until the server's answer moves the state
  // on, so a lost datagram needs no handling of its own.
  uint32_t slot = (uint32_t)net_client.own_slot, token = net_client.token, race = net_client.race_id;
  uint8_t m[NET_CLIENT_INFO_HEADER + NET_CLIENT_INFO_TEXT_MAX + 1];
  switch (net_client.state) {
  case NET_CONTACTING:
    send_connect();
    break;
  case NET_SENDING_INFO: {
    char text[NET_CLIENT_INFO_TEXT_MAX + 2];
    own_rider_info(text, sizeof text, NET_CLIENT_INFO_TEXT_MAX + 1);
    uint32_t proof = net_password_proof(password, token);
    int n = msg_client_info_build(m, slot, token, proof, text);
    send_to_server(m, n, "Sending client info");
    // The text just sent holds the current setup, so an earlier change no longer needs its own
    // message.
    net_client.rider_info_changed = 0;
    break;
  }
  case NET_TRACK_ACKED:
    send_to_server(m, msg_race_ack_build(m, MSG_TRACK_ACK, slot, token, race),
                   "Sending track acknowledgment");
    break;
  case NET_BIKES_ACKED: {
    char said[64];
    snprintf(said, sizeof said, "Sending bike acknowledgment %d", net_client.highest_rider_info_slot);
    send_to_server(m, msg_bike_ack_build(m, slot, token, race, (uint32_t)net_client.highest_rider_info_slot),
                   said);
    break;
  }
  case NET_STARTED:
    send_to_server(m, msg_race_ack_build(m, MSG_START_ACK, slot, token, race), nullptr);
    break;
  case NET_RACING: {
    net_report_lap_progress();
    int own = net_client.own_slot;
    // Every fourth tick, which is 32 states a second. Without a grid position or a bike there is
    // nothing to send.
    if (net_client.grid_position < NET_SLOTS && own < NET_SLOTS && rider_slots.slot[own].bike &&
        race_state.current_tick % 4 == 0) {
      uint8_t state[BIKE_STATE_BYTES];
      bike_state_pack(rider_slots.slot[own].bike, state);
      send_to_server(m, msg_client_state_build(m, slot, token, race, net_client.newest_server_tick,
                                               (uint32_t)race_state.current_tick, state),
                     nullptr);
    }
    // While the setup or chooser is open the change stays pending, so several edits go out as one
    // message.
    if (net_client.rider_info_changed && menu_screen != MENU_BIKE_SETUP_SCREEN &&
        menu_screen != MENU_LIST_CHOOSER_SCREEN) {
      char text[NET_RIDER_INFO_RELIABLE_MAX + 2];
      own_rider_info(text, sizeof text, NET_RIDER_INFO_RELIABLE_MAX + 1);
      net_queue_reliable(REL_RIDER_INFO, text, (int)strlen(text));
      net_client.rider_info_changed = 0;
    }
    break;
  }
  case NET_RESTARTING:
    send_to_server(m, msg_race_ack_build(m, MSG_RESTART_ACK, slot, token, race), "Sending restart");
    break;
  case NET_DISCONNECTING:
    send_to_server(m, msg_disconnect_build(m, slot, token), "Disconnecting");
    break;
  default:
    break;
  }
}

void net_client_frame() {
  if (!net_client.server_text)
    return;
  if (net_client.socket < 0) {
    if (!udp_resolve(&net_client.server_address, net_client.server_text, NET_DEFAULT_PORT)) {
      console_print("Can't resolve address");
      // Giving up the address keeps the failure from being repeated on every tick.
      free((void *)net_client.server_text);
      net_client.server_text = nullptr;
      return;
    }
    net_client.socket = udp_open();
    if (net_client.socket < 0) {
      console_print("Can't create socket");
      free((void *)net_client.server_text);
      net_client.server_text = nullptr;
      return;
    }
    net_client.state = NET_CONTACTING;
    net_client.last_send_time = game_clock;
    sync_race_client();
    send_connect();
    if (net_client.socket < 0)
      return;
  }
  // Counts on with the local ticks between server messages; 0 means no server tick is known yet.
  if (net_client.server_tick_estimate > 0)
    net_client.server_tick_estimate++;
  int own = net_client.own_slot;
  if (net_client.grid_position < NET_SLOTS && own < NET_SLOTS && rider_slots.slot[own].bike) {
    // The own bike enters the same history as the others, before new messages are read.
    uint8_t state[BIKE_STATE_BYTES];
    bike_state_pack(rider_slots.slot[own].bike, state);
    history_append(own, race_state.current_tick, state);
  }
  net_receive_messages();
  // A received message may have ended the connection, and the steps below need the socket.
  if (net_client.socket < 0)
    return;
  sync_race_client();
  if (net_client.state == NET_DISCONNECTING &&
      game_clock - net_client.disconnect_since >= DISCONNECT_GIVE_UP_SECONDS) {
    console_print("Disconnected");
    net_reset();
    return;
  }
  // Runs before resend_step, so a part queued on an empty queue goes out in the same tick.
  upload_step();
  resend_step();
  // Racing acts on every tick. The other states repeat their message once a second, or at once
  // after enter_state has cleared the time.
  if (net_client.state != NET_RACING && game_clock < net_client.last_send_time + RESEND_SECONDS)
    return;
  net_client.last_send_time = game_clock;
  act_on_state();
}

void net_close() {
  // Must come first, as it still sends the goodbye and closes the socket.
  net_disconnect();
  udp_shutdown();
}
