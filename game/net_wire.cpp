/*
 * Turns typed values into the bytes of the client's datagrams and turns server datagrams back into
 * typed fields. The builders write into a caller's buffer and return the number of bytes to send.
 * On the way in, net_read_server_message checks the size and splits a datagram into a fixed part
 * and a body; the rider text, state record and lap time readers then work on such variable-length
 * data. Nothing is allocated and no state is kept between calls, so parsed pointers lead back into
 * the caller's datagram and last only as long as it does.
 */
#include "game/net_wire.h"

#include <cstdio>
#include <cstring>

#include "core/ripemd160.h"

// Built byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters: 01 02 00 00 reads as 513.
uint32_t net_get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void net_put_u32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (8 * i));
}

static uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Type, slot and token: the first nine bytes of every message after the welcome.
static void put_header(uint8_t *out, int type, uint32_t slot, uint32_t token) {
  out[0] = (uint8_t)type;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, token);
}

int msg_connect_build(uint8_t out[13], int has_password) {
  // There is no slot or token yet, so the password flag takes byte 1 and bytes 2 to 8 stay zero,
  // which keeps the version at offset 9.
  memset(out, 0, 13);
  out[0] = MSG_CONNECT;
  out[1] = has_password ? 1 : 0;
  net_put_u32(out + 9, NET_CLIENT_VERSION);
  return 13;
}

int msg_client_info_build(uint8_t *out, uint32_t slot, uint32_t token, uint32_t proof,
                          const char *rider_info) {
  memset(out, 0, NET_CLIENT_INFO_HEADER);
  put_header(out, MSG_CLIENT_INFO, slot, token);
  net_put_u32(out + 9, proof);
  // The text goes out without a terminator and is cut at the maximum; the receiver has to take its
  // length from the datagram's.
  int n = (int)strnlen(rider_info, NET_CLIENT_INFO_TEXT_MAX);
  memcpy(out + NET_CLIENT_INFO_HEADER, rider_info, (size_t)n);
  return NET_CLIENT_INFO_HEADER + n;
}

int msg_race_ack_build(uint8_t out[13], int type, uint32_t slot, uint32_t token, uint32_t race) {
  put_header(out, type, slot, token);
  net_put_u32(out + 9, race);
  return 13;
}

int msg_bike_ack_build(uint8_t out[17], uint32_t slot, uint32_t token, uint32_t race,
                       uint32_t highest_slot) {
  // Takes the 13 bytes of the race acknowledgement as a prefix, so a change to that layout moves
  // this message and the client state too.
  msg_race_ack_build(out, MSG_BIKE_ACK, slot, token, race);
  net_put_u32(out + 13, highest_slot);
  return 17;
}

int msg_client_state_build(uint8_t out[60], uint32_t slot, uint32_t token, uint32_t race,
                           uint32_t newest_server_tick, uint32_t race_tick,
                           const uint8_t state[BIKE_STATE_BYTES]) {
  msg_race_ack_build(out, MSG_CLIENT_STATE, slot, token, race);
  net_put_u32(out + 13, newest_server_tick);
  net_put_u32(out + 17, race_tick);
  memcpy(out + 21, state, BIKE_STATE_BYTES);
  // 21 bytes of fields leave 39 for the state; BIKE_STATE_BYTES, the buffer size and this number
  // have to change together.
  return 60;
}

int msg_restart_request_build(uint8_t out[13], uint32_t slot, uint32_t token) {
  memset(out, 0, 13);
  put_header(out, MSG_RESTART_REQUEST, slot, token);
  // Bytes 10 to 12 were cleared above and put_header stops at byte 8, so this also reads as a
  // 32-bit 1.
  out[9] = 1;
  return 13;
}

int msg_disconnect_build(uint8_t out[9], uint32_t slot, uint32_t token) {
  put_header(out, MSG_DISCONNECT, slot, token);
  return 9;
}

int msg_reliable_build(uint8_t out[NET_CLIENT_FRAME_MAX], uint32_t slot, uint32_t token,
                       uint32_t sequence, int inner, const void *payload, int length) {
  // An out-of-range length is clamped, not refused: a longer payload is cut silently, and the
  // returned size shows the cut.
  if (length < 0)
    length = 0;
  if (length > NET_RELIABLE_PAYLOAD_MAX)
    length = NET_RELIABLE_PAYLOAD_MAX;
  put_header(out, MSG_RELIABLE, slot, token);
  net_put_u32(out + 9, sequence);
  out[13] = (uint8_t)inner;
  // With length 0 the payload is not touched, so it may be null.
  if (length)
    memcpy(out + NET_RELIABLE_HEADER, payload, (size_t)length);
  return NET_RELIABLE_HEADER + length;
}

int msg_ack_build(uint8_t out[13], uint32_t slot, uint32_t token, uint32_t sequence) {
  put_header(out, MSG_ACK, slot, token);
  net_put_u32(out + 9, sequence);
  return 13;
}

void rel_lap_report_payload(uint8_t out[12], uint32_t race, int32_t gate, int32_t tick) {
  // The signed gate and tick travel as their two's complement bits; -1 becomes four bytes of FF.
  net_put_u32(out, race);
  net_put_u32(out + 4, (uint32_t)gate);
  net_put_u32(out + 8, (uint32_t)tick);
}

// Hashes the password followed by the token's four little-endian bytes, so the same password gives
// a different proof under another token. Without a password the proof is 0.
uint32_t net_password_proof(const char *password, uint32_t token) {
  if (!password || !password[0])
    return 0;
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  ripemd160_update(&ctx, password, strlen(password));
  uint8_t t[4];
  net_put_u32(t, token);
  ripemd160_update(&ctx, t, 4);
  ripemd160_final(&ctx);
  // Bytes 9..12 carry digest bytes 3, 2, 1, 0.
  const uint8_t *d = ctx.digest;
  // Digest byte 0 becomes the top byte, and net_put_u32 sends the lowest byte first, hence the
  // reversed order on the wire.
  uint32_t proof = (uint32_t)d[3] | (uint32_t)d[2] << 8 | (uint32_t)d[1] << 16 | (uint32_t)d[0] << 24;
  // d points into ctx, so the proof has to be computed before this clears it.
  memset(&ctx, 0, sizeof ctx);
  return proof;
}

static const char *or_empty(const char *s) { return s ? s : ""; }

// Writes the model, gear and graphics names on one line, then number and name on their own lines;
// null fields become empty. If that reaches limit or does not fit cap, it falls back to a first
// line with the model alone, which rider_info_parse reads as one name present.
int rider_info_text(char *out, int cap, const rider_info_fields &f, int limit) {
  int n = snprintf(out, (size_t)cap, "%s|%s|%s|%s|%s\n%s\n%s", or_empty(f.model),
                   or_empty(f.riding_gear), or_empty(f.bike_graphics), or_empty(f.wheel_graphics),
                   or_empty(f.helmet), or_empty(f.number), or_empty(f.name));
  if (n >= limit || n >= cap)
    n = snprintf(out, (size_t)cap, "%s\n%s\n%s", or_empty(f.model), or_empty(f.number),
                 or_empty(f.name));
  // snprintf returns the length it wanted, not what it stored: with cap 10 and a wanted 14, the
  // buffer holds 9 characters and a zero.
  return n < cap ? n : cap - 1;
}

// Copies [from, to) into out, cut to the room it has.
static void copy_cut(char *out, int room, const char *from, const char *to) {
  // The terminator comes on top of room, so out needs room + 1 bytes.
  int n = (int)(to - from);
  if (n > room)
    n = room;
  memcpy(out, from, (size_t)n);
  out[n] = 0;
}

void rider_info_parse(const char *text, int length, rider_info_read *out) {
  // Clearing everything first lets the early returns below leave later fields empty with their
  // present flags at 0.
  memset(out, 0, sizeof *out);
  const char *end = text + length;
  // The text stops at a zero as a C string would.
  const char *z = (const char *)memchr(text, 0, (size_t)length);
  if (z)
    end = z;
  const char *line_end = (const char *)memchr(text, '\n', (size_t)(end - text));
  const char *first_end = line_end ? line_end : end;
  const char *p = text;
  // Reads up to five names and ignores the rest of the line. "a||c" gives three names, the second
  // empty. After a trailing bar p equals first_end, so the <= still lets "a|" count an empty
  // second name.
  for (int k = 0; k < 5 && p <= first_end; k++) {
    const char *bar = (const char *)memchr(p, '|', (size_t)(first_end - p));
    const char *field_end = bar ? bar : first_end;
    // Only a completely empty first line fails this test, leaving names_present at 0; an empty
    // name next to a bar counts as present.
    if (k > 0 || field_end > p || bar) {
      copy_cut(out->names[k], RIDER_FIELD_MAX, p, field_end);
      out->names_present = k + 1;
    }
    if (!bar)
      break;
    p = bar + 1;
  }
  if (!line_end)
    return;
  const char *second = line_end + 1;
  const char *second_end = (const char *)memchr(second, '\n', (size_t)(end - second));
  copy_cut(out->number, RIDER_NUMBER_MAX, second, second_end ? second_end : end);
  out->number_present = 1;
  if (!second_end)
    return;
  const char *third = second_end + 1;
  const char *third_end = (const char *)memchr(third, '\n', (size_t)(end - third));
  copy_cut(out->name, RIDER_NAME_MAX, third, third_end ? third_end : end);
  out->name_present = 1;
}

// Ticks, limits and laps the signed race clock can hold.
static bool fits_clock(uint32_t v) { return v <= 0x7fffffffu; }

// Bytes of each handled server message's fixed part; 0 for types ignored.
static int fixed_size(int type) {
  switch (type) {
  case MSG_SERVER_FULL: return 1;
  case MSG_WELCOME: return 13;
  // One type byte, four 32-bit values and a 20-byte digest: 1 + 16 + 20.
  case MSG_RACE_INFO: return 37;
  case MSG_RIDER_INFO: return 9;
  case MSG_RACE_START: return 9;
  case MSG_CLOCK: return 13;
  case MSG_STATES: return 17;
  case MSG_NEW_RACE: return 5;
  case MSG_DISCONNECTED: return 1;
  case MSG_SERVER_TEXT: return 1;
  case MSG_RELIABLE: return 6;
  case MSG_ACK: return 5;
  default: return 0;
  }
}

// Returns 1 with m filled, or 0 for an ignored type, a datagram shorter than its fixed part or a
// value out of range. After a 0, m may be partly filled and must not be used.
int net_read_server_message(const uint8_t *d, int length, server_message *m) {
  memset(m, 0, sizeof *m);
  if (length < 1)
    return 0;
  if (length > NET_DATAGRAM_MAX)
    length = NET_DATAGRAM_MAX;
  int type = d[0];
  int fixed = fixed_size(type);
  // Past this check the fixed offsets below can be read without further tests, and body_length
  // cannot be negative.
  if (!fixed || length < fixed)
    return 0;
  m->type = type;
  m->body = d + fixed;
  m->body_length = length - fixed;
  switch (type) {
  case MSG_WELCOME:
    m->slot = net_get_u32(d + 1);
    m->token = net_get_u32(d + 5);
    m->version = net_get_u32(d + 9);
    if (m->slot > NET_SLOTS)
      return 0; // 160 itself is taken: the client then has no slot
    break;
  case MSG_RACE_INFO:
    m->race = net_get_u32(d + 1);
    m->time_limit = net_get_u32(d + 5);
    m->laps = net_get_u32(d + 9);
    m->start_tick = net_get_u32(d + 13);
    m->digest = d + 17;
    if (!fits_clock(m->time_limit) || !fits_clock(m->laps) || !fits_clock(m->start_tick))
      return 0;
    break;
  case MSG_RIDER_INFO:
    m->race = net_get_u32(d + 1);
    m->slot = net_get_u32(d + 5);
    break;
  case MSG_RACE_START:
    m->race = net_get_u32(d + 1);
    m->slot = net_get_u32(d + 5);
    // Unlike in the welcome, a slot too large does not drop the message; it becomes NET_SLOTS, one
    // past the last valid index.
    if (m->slot > NET_SLOTS)
      m->slot = NET_SLOTS;
    break;
  case MSG_CLOCK:
  case MSG_STATES:
    m->race = net_get_u32(d + 1);
    m->server_tick = net_get_u32(d + 5);
    m->echo = net_get_u32(d + 9);
    // The count is taken as sent and not compared with the body; net_states_record checks each
    // index against the bytes that arrived.
    if (type == MSG_STATES)
      m->count = net_get_u32(d + 13);
    if (!fits_clock(m->server_tick))
      return 0;
    break;
  case MSG_NEW_RACE:
    m->race = net_get_u32(d + 1);
    break;
  case MSG_RELIABLE:
    m->sequence = net_get_u32(d + 1);
    m->inner = d[5];
    break;
  case MSG_ACK:
    m->sequence = net_get_u32(d + 1);
    break;
  default:
    break;
  }
  return 1;
}

int net_states_record(const server_message &m, uint32_t i, states_record *out) {
  // The sum is done in 64 bits: for i = 0xffffffff a 32-bit i + 1 would wrap to 0 and pass the
  // test below.
  uint64_t end = (uint64_t)(i + 1ull) * NET_STATES_RECORD_BYTES;
  if (end > (uint64_t)m.body_length)
    return 0;
  const uint8_t *r = m.body + (uint64_t)i * NET_STATES_RECORD_BYTES;
  out->slot = get_u16(r);
  out->ping = get_u16(r + 2);
  out->tick = net_get_u32(r + 4);
  out->state = r + 8;
  return 1;
}

int net_lap_times_header(const uint8_t *payload, int length, uint32_t *race, uint32_t *count) {
  // This also turns away negative lengths, which net_lap_times_entry relies on: its cast to
  // unsigned would make one look huge. Accept the payload here before reading entries.
  if (length < 8)
    return 0;
  *race = net_get_u32(payload);
  *count = net_get_u32(payload + 4);
  return 1;
}

int net_lap_times_entry(const uint8_t *payload, int length, uint32_t i, lap_time_entry *out) {
  // Entries follow the 8-byte header, and one cut off by the end of the payload is refused whole.
  uint64_t end = 8 + (uint64_t)(i + 1ull) * NET_LAP_ENTRY_BYTES;
  if (end > (uint64_t)length)
    return 0;
  const uint8_t *e = payload + 8 + (uint64_t)i * NET_LAP_ENTRY_BYTES;
  out->slot = net_get_u32(e);
  out->gate = net_get_u32(e + 4);
  out->tick = net_get_u32(e + 8);
  return 1;
}
