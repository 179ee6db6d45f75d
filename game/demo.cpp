/*
 * Records races to demo files and plays them back, keeping both open streams in demo_state. A
 * recording starts with a text header listing the riders, followed by a block of bike states per
 * frame; both go out in slot order, and playback matches states to bikes by order alone.
 * demo_tick_tail drives this from the world tick: it writes a frame, reads one, and in practice
 * hands a finished lap to renew_ghost, which swaps files and ghost bikes. Opening a demo also
 * overwrites the time limit, laps and start tick in race_state.
 */
#include "game/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/save_file.h"
#include "core/stream.h"
#include "core/strings.h"
#include "core/texture.h"
#include "game/race_start.h"
#include "game/startup.h"
#include "platform/log.h"
#include "render/engine_sound.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_state.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/race_order.h"
#include "sim/rider_view.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "sim/world_tick.h"
#include "track/loaded_track.h"
#include "track/track_list.h"

demo_state_record demo_state;

static const char *const DEFAULT_DEMO = "@demos/default.qvdemo";
// Online the demo is written this far behind the race, from the histories.
constexpr int DEMO_ONLINE_DELAY = 127;
constexpr int DEMO_DEFAULT_START_TICK = 14 * RACE_TICKS_PER_SECOND;
// A remote rider silent this long is written standing nowhere.
constexpr int DEMO_STALE_TICKS = RACE_TICKS_PER_SECOND;

// One line with its newline: 0 when it ends first or is longer than the bound.
static int read_line(stream *s, char *out, long long *bytes) {
  // The bound leaves room for the terminating zero: 1023 characters and a newline fit, one
  // character more is refused. bytes includes the newlines, so its sum over the header lines is
  // the offset of the first frame.
  int n = 0, c;
  while ((c = stream_getc(s)) >= 0) {
    if (c == '\n') {
      out[n] = 0;
      *bytes += n + 1;
      return 1;
    }
    if (n == DEMO_LINE_MAX - 1)
      return 0;
    out[n++] = (char)c;
  }
  return 0;
}

static const char *field_name(const char *text) { return text[0] ? string_intern(text) : nullptr; }

int demo_read_header(stream *s, demo_header *h, long long *header_bytes) {
  memset(h, 0, sizeof *h);
  long long bytes = 0;
  char line[DEMO_LINE_MAX];
  if (!read_line(s, line, &bytes))
    return 0;
  // sscanf leaves unmatched numbers alone, so these two are set before it runs: a line with only
  // version, riders and time limit is accepted and keeps them.
  h->laps = 0;
  h->start_tick = DEMO_DEFAULT_START_TICK;
  int got = sscanf(line, "QV%d %d %d %d %d", &h->version, &h->riders, &h->time_limit, &h->laps, &h->start_tick);
  if (got < 3 || (h->version != 4 && h->version != 5) || h->riders < 0 || h->riders > MAX_RIDER_SLOTS)
    return 0;
  if (!read_line(s, h->track, &bytes))
    return 0;
  for (int k = 0; k < h->riders; k++) {
    if (!read_line(s, line, &bytes))
      return 0;
    const char **fields[5] = {&h->rider[k].model, &h->rider[k].rider_gear, &h->rider[k].bike_graphics,
                              &h->rider[k].wheel_graphics, &h->rider[k].helmet};
    char *p = line;
    // Cuts the line at each bar in place. "a||b" gives model a, no rider_gear and bike_graphics b;
    // no bar is left then, so wheel_graphics and helmet stay null.
    for (int f = 0; f < 5 && p; f++) {
      char *bar = strchr(p, '|');
      if (bar)
        *bar = 0;
      *fields[f] = field_name(p);
      p = bar ? bar + 1 : nullptr;
    }
    if (!read_line(s, line, &bytes))
      return 0;
    snprintf(h->rider[k].number, sizeof h->rider[k].number, "%.3s", line);
  }
  *header_bytes = bytes;
  return 1;
}

static const char *or_empty(const char *t) { return t ? t : ""; }

int demo_write_header(stream *s, const demo_header *h) {
  int ok = stream_printf(s, "QV05 %d %d %d %d\n", h->riders, h->time_limit, h->laps, h->start_tick) > 0;
  ok &= stream_printf(s, "%s\n", h->track) > 0;
  for (int k = 0; k < h->riders; k++) {
    const demo_rider &r = h->rider[k];
    ok &= stream_printf(s, "%s|%s|%s|%s|%s\n%s\n", or_empty(r.model), or_empty(r.rider_gear),
                        or_empty(r.bike_graphics), or_empty(r.wheel_graphics), or_empty(r.helmet), r.number) > 0;
  }
  return ok;
}

// Which slots a recording holds.
static bool recorded(int slot) {
  // The header and both frame writers use this same test, and the reader tells records apart by
  // order only. If the answer for a slot changed during a recording, the records after it would go
  // to the wrong riders.
  const rider_slot &s = rider_slots.slot[slot];
  if (!s.bike)
    return false;
  if (!race_client.online)
    return s.kind == RIDER_LOCAL_HUMAN || s.kind == RIDER_ROBOT;
  // With a grid position every bike is recorded, the local one included; without one, a local
  // human's bike is left out.
  if (race_client.grid_position != NO_RIDER_SLOT)
    return true;
  return s.kind == RIDER_STATE_DRIVEN || s.kind == RIDER_ROBOT;
}

static const char *bike_texture_file(unsigned id) { return id ? texture_name(id) : nullptr; }

// The recording's file in the home folder; 0 when the name is refused.
static int recording_path(save_file *f) {
  char folder[300];
  if (race_state.practice && loaded_track.track_folder) {
    snprintf(folder, sizeof folder, "@%s", loaded_track.track_folder);
    return save_file_names(f, folder, "lastlap.qvdemo");
  }
  return save_file_names(f, "@demos", "default.qvdemo");
}

void demo_open_for_recording() {
  // Finishes the previous recording, with its pending rename, before the file is opened again and
  // emptied.
  demo_close_recording();
  save_file f;
  if (!recording_path(&f)) {
    ravn_log("No demo recording: the track's name is refused\n");
    return;
  }
  make_folders_for(f.name);
  stream *s = stream_new(f.name, "wb");
  if (!s) {
    ravn_log("Can't record the demo %s\n", f.name);
    console_printf("Can't record the demo %.200s", f.name);
    return;
  }
  static demo_header h;
  memset(&h, 0, sizeof h);
  h.time_limit = race_state.time_limit;
  h.laps = race_state.laps;
  h.start_tick = race_state.start_tick;
  snprintf(h.track, sizeof h.track, "%s", or_empty(loaded_track.track_folder));
  for (int i = 0; i < MAX_RIDER_SLOTS; i++) {
    if (!recorded(i))
      continue;
    const bike_record *b = rider_slots.slot[i].bike;
    // Riders are packed without gaps: bikes in slots 0, 2 and 5 become header riders 0, 1 and 2.
    demo_rider &r = h.rider[h.riders++];
    r.model = bike_get_model_name(b);
    r.rider_gear = bike_texture_file(b->parts.rider_texture);
    r.bike_graphics = bike_texture_file(b->parts.bike_texture);
    r.wheel_graphics = bike_texture_file(b->parts.wheel_texture);
    r.helmet = bike_texture_file(b->parts.head_texture);
    snprintf(r.number, sizeof r.number, "%s", bike_get_number(b));
  }
  if (!demo_write_header(s, &h)) {
    console_printf("Can't record the demo %.200s", f.name);
    stream_delete(s);
    return;
  }
  stream_flush(s);
  // Set only once the header is out, so no frame goes to a stream without one.
  demo_state.recording = s;
}

int demo_set_pending_name(const char *name) {
  if (strlen(name) >= sizeof demo_state.pending_name || !plain_file_name(name)) {
    console_printf("Demo names are letters, digits, '_' and '.': '%.100s'", name);
    return 0;
  }
  save_file f;
  if (!save_file_names(&f, "@demos", name) || access(f.name, F_OK) == 0) {
    console_printf("The demo '%.100s' exists already", name);
    return 0;
  }
  snprintf(demo_state.pending_name, sizeof demo_state.pending_name, "%s", name);
  return 1;
}

void demo_close_recording() {
  if (!demo_state.recording)
    return;
  // The stream is closed before the rename, so the file is finished when it takes its new name.
  stream_delete(demo_state.recording);
  demo_state.recording = nullptr;
  if (!demo_state.pending_name[0])
    return;
  // The name was free when it was given; it must still be.
  save_file to;
  char target[300];
  snprintf(target, sizeof target, "@demos/%s", demo_state.pending_name);
  if (!save_file_names(&to, "@demos", demo_state.pending_name) || access(to.name, F_OK) == 0)
    console_printf("The demo '%.100s' exists already: kept as default.qvdemo", demo_state.pending_name);
  else if (!file_rename(DEFAULT_DEMO, target))
    console_printf("Can't rename the demo to '%.100s'", demo_state.pending_name);
  demo_state.pending_name[0] = 0;
}

void demo_close_playback() {
  if (demo_state.playback)
    stream_delete(demo_state.playback);
  demo_state.playback = nullptr;
  demo_state.riders = 0;
  demo_state.track = nullptr;
  memset(demo_state.rider, 0, sizeof demo_state.rider);
}

void demo_close_all() {
  demo_close_playback();
  demo_close_recording();
}

void demo_reset() {
  demo_close_all();
  memset(&demo_state, 0, sizeof demo_state);
}

static int open_demo(const char *name) {
  // The old demo is closed before the new one is tried, so after a failure no demo is open and the
  // rider count is 0.
  demo_close_playback();
  stream *s = stream_new(name, "rb");
  if (!s)
    return 0;
  static demo_header h;
  long long bytes = 0;
  if (!demo_read_header(s, &h, &bytes)) {
    ravn_log("Demo %s refused\n", name);
    stream_delete(s);
    return 0;
  }
  demo_state.playback = s;
  demo_state.version = h.version;
  demo_state.riders = h.riders;
  demo_state.frame_offset = bytes;
  // h is static and refilled by the next call, so the track is kept as an interned string; the
  // rider names copied below are interned already.
  demo_state.track = string_intern(h.track);
  memcpy(demo_state.rider, h.rider, sizeof h.rider);
  race_state.time_limit = h.time_limit;
  race_state.laps = h.laps;
  race_state.start_tick = h.start_tick;
  return 1;
}

int demo_open_for_playback() {
  char name[1100];
  if (demo_state.file[0])
    snprintf(name, sizeof name, "%s", demo_state.file);
  else if (race_state.practice && loaded_track.track_folder)
    snprintf(name, sizeof name, "@%s/fastlap.qvdemo", loaded_track.track_folder);
  else
    snprintf(name, sizeof name, "%s", DEFAULT_DEMO);
  return open_demo(name);
}

// Opens the demo just to read its header and closes it again, but race_state keeps the limits
// open_demo set. A failure clears demo_state.file, so later playback falls back to the practice or
// default demo.
const char *demo_track(const char *file) {
  snprintf(demo_state.file, sizeof demo_state.file, "%s", file);
  if (!open_demo(file)) {
    demo_state.file[0] = 0;
    return nullptr;
  }
  const char *track = demo_state.track;
  demo_close_playback();
  if (track_list_find(track) < 0) {
    console_printf("The demo's track '%.100s' is not installed", track);
    ravn_log("The demo's track '%.100s' is not installed\n", track);
    demo_state.file[0] = 0;
    return nullptr;
  }
  return track;
}

int demo_rider_count() { return demo_state.playback ? demo_state.riders : 0; }

// Names from a demo are used only as "@" data names the file layer accepts.
static const char *checked_name(const char *name) {
  return name && data_file_name_ok(name, "demo") ? name : nullptr;
}

int demo_rider_info(int index, race_rider_info *out) {
  if (index < 0 || index >= demo_rider_count())
    return 0;
  const demo_rider &r = demo_state.rider[index];
  out->number = r.number;
  out->model = r.model;
  out->rider_texture = checked_name(r.rider_gear);
  out->head_texture = checked_name(r.helmet);
  out->bike_texture = checked_name(r.bike_graphics);
  out->wheel_texture = checked_name(r.wheel_graphics);
  return 1;
}

void demo_write_frame() {
  if (!demo_state.recording)
    return;
  uint8_t record[BIKE_STATE_BYTES];
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    if (recorded(i)) {
      bike_state_pack(rider_slots.slot[i].bike, record);
      stream_write(demo_state.recording, record, BIKE_STATE_BYTES);
    }
  stream_flush(demo_state.recording);
}

void demo_write_delayed_states() {
  // Nothing is written before tick 127, which writes the state of tick 0; tick 200 writes that of
  // tick 73. The file therefore ends 127 ticks behind the race.
  if (!demo_state.recording || race_state.current_tick < DEMO_ONLINE_DELAY)
    return;
  uint8_t record[BIKE_STATE_BYTES];
  for (int i = 0; i < MAX_RIDER_SLOTS; i++) {
    if (!recorded(i))
      continue;
    rider_history_state_at(i, record, race_state.current_tick - DEMO_ONLINE_DELAY);
    if (i != race_client.local_slot &&
        race_state.current_tick - race_client.newest_state_tick[i] >= DEMO_STALE_TICKS) {
      memset(record, 0, 9);
      record[37] = record[38] = 0;
    }
    stream_write(demo_state.recording, record, BIKE_STATE_BYTES);
  }
  stream_flush(demo_state.recording);
}

void demo_read_frame() {
  stream *s = demo_state.playback;
  if (!s)
    return;
  int size = bike_state_size(demo_state.version);
  uint8_t record[BIKE_STATE_BYTES];
  int read = 0;
  // Hands the records in file order to the state-driven bikes in slot order. read counts short
  // records too, and the loop after this one drops records without a bike, so that the stream ends
  // up at the next frame.
  for (int i = 0; i < MAX_RIDER_SLOTS && read < demo_state.riders; i++) {
    rider_slot &slot = rider_slots.slot[i];
    if (!slot.bike || slot.kind != RIDER_STATE_DRIVEN)
      continue;
    read++;
    // A short read, as at the end of the file, marks the slot invalid and skips the unpacking.
    slot.demo_replay_valid = stream_read(s, record, size) == size;
    if (slot.demo_replay_valid)
      bike_state_unpack(slot.bike, record, demo_state.version, 1);
  }
  // The riders that found no replayed bike.
  for (; read < demo_state.riders; read++)
    stream_read(s, record, size);
}

void demo_start_frame(int recording, int playing) {
  if (recording)
    demo_write_frame();
  if (playing)
    demo_read_frame();
}

static bool only_replayed_bikes() {
  for (const rider_slot &s : rider_slots.slot)
    if (s.bike && s.kind != RIDER_STATE_DRIVEN)
      return false;
  return true;
}

void demo_seek(float seconds) {
  if (!demo_state.playback || demo_state.recording || !only_replayed_bikes())
    return;
  race_state_record &r = race_state;
  // A forward skip can simulate every tick in between instead of jumping. roost_rate is zeroed
  // meanwhile and must be restored, and the loop also ends if a tick closes the playback.
  if (game.options.accurate_skip && seconds > 0) {
    int target = (int)(r.current_tick + RACE_TICKS_PER_SECOND * seconds);
    int rate = roost_rate;
    roost_rate = 0;
    while (r.current_tick < target && demo_state.playback)
      simulation_tick(nullptr);
    roost_rate = rate;
    return;
  }
  // Aims two frames early because two frames are read at the end. For a target tick of 500, t is
  // 498: with 3 riders the offset is 1494 records past the header, frames 498 and 499 are read and
  // the tick becomes 500. Targets below 2 land on tick 2.
  int t = (int)(r.current_tick + RACE_TICKS_PER_SECOND * seconds - 2);
  if (t < 0)
    t = 0;
  long long offset = demo_state.frame_offset +
                     (long long)t * demo_state.riders * bike_state_size(demo_state.version);
  if (!stream_seek(demo_state.playback, offset))
    return;
  if (r.current_tick > t + 2) {
    for (rider_slot &s : rider_slots.slot) {
      if (!s.bike)
        continue;
      // Going back undoes gates from the newest down until one was crossed by the new tick. With
      // gate ticks 100, 300 and 450 and a new tick of 310, only the last is reset.
      for (int n = bike_get_gates_crossed(s.bike); n > 0; n--) {
        int tick = bike_get_gate_tick(s.bike, n - 1);
        if (tick >= 0 && tick <= t + 2)
          break;
        bike_reset_gates(s.bike, n - 1);
        r.results_final = 0;
      }
    }
    update_race_results();
  }
  r.current_tick = t + 2;
  demo_read_frame();
  demo_read_frame();
}

// The lap runs from gate index F - 1 to F + P - 1. With F = 5 and P = 8 the result is gate 12's
// tick minus gate 4's. A tick of -1 at any gate in that range makes the lap unknown.
int demo_lap_ticks(const bike_record *b) {
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  if (P <= 0 || F <= 0)
    return -1;
  for (int k = F - 1; k <= F + P - 1; k++)
    if (bike_get_gate_tick(b, k) == -1)
      return -1;
  return bike_get_gate_tick(b, F + P - 1) - bike_get_gate_tick(b, F - 1);
}

int demo_copy_file(const char *from, const char *to_folder_file) {
  const char *slash = strrchr(to_folder_file, '/');
  if (!slash)
    return 0;
  char folder[1100];
  snprintf(folder, sizeof folder, "%.*s", (int)(slash - to_folder_file), to_folder_file);
  stream *in = stream_new(from, "rb");
  if (!in)
    return 0;
  save_file f;
  stream *out = save_file_open(&f, folder, slash + 1);
  if (!out) {
    stream_delete(in);
    return 0;
  }
  char buffer[16384];
  int n, ok = 1;
  while ((n = stream_read(in, buffer, sizeof buffer)) > 0)
    ok &= stream_write(out, buffer, n) == n;
  stream_delete(in);
  // A failed write leaves ok at 0 while copying goes on; the commit is tried only when the close,
  // which is given ok, succeeds.
  return save_file_close(out, &f, ok) && save_file_commit(&f);
}

static int file_exists_in_home(const char *folder, const char *file) {
  save_file f;
  return save_file_names(&f, folder, file) && access(f.name, F_OK) == 0;
}

// The player finished a practice lap: keep the lap, maybe as the fast lap,
// and race the fast lap's ghosts from here.
static void renew_ghost() {
  // The gate counts are read now because the slots from 1 up are freed and refilled below.
  bike_record *player = rider_slots.slot[0].bike, *ghost = rider_slots.slot[1].bike;
  int player_gates = player ? bike_get_gates_crossed(player) : -1;
  int ghost_gates = ghost ? bike_get_gates_crossed(ghost) : -1;
  demo_close_playback();
  // Must come before the copy below, so that lastlap.qvdemo is finished; it is reopened only after
  // the copy, because opening it for recording empties it.
  demo_close_recording();
  race_free_slots(1);
  const loaded_track_record &t = loaded_track;
  int F = t.first_lap_count;
  if (t.checkpoint_count > 0 && t.track_folder) {
    char folder[300], last[320];
    snprintf(folder, sizeof folder, "@%s", t.track_folder);
    snprintf(last, sizeof last, "@%s/lastlap.qvdemo", t.track_folder);
    bool fast_exists = file_exists_in_home(folder, "fastlap.qvdemo");
    int lap = player ? demo_lap_ticks(player) : -1;
    if (lap < 0)
      lap = 0;
    if (lap > 0 && (race_state.best_lap == 0 || lap < race_state.best_lap))
      race_state.best_lap = lap;
    race_state.last_lap = lap;
    // The last lap is kept as the fast lap when none is stored, or when it is timed and the player
    // crossed more gates than the ghost: 13 against 12 replaces it, 13 against 13 does not.
    if (!fast_exists || (ghost_gates >= 0 && player_gates > ghost_gates && lap > 0)) {
      char fast[320];
      snprintf(fast, sizeof fast, "@%s/fastlap.qvdemo", t.track_folder);
      if (!demo_copy_file(last, fast))
        ravn_log("Can't keep the fast lap of %s\n", t.track_folder);
    }
  }
  demo_open_for_playback();
  demo_open_for_recording();
  // Slot 0 belongs to the player, so demo rider k goes to slot k + 1. If no demo opened, riders is
  // 0 and no ghosts are made.
  int n = demo_state.riders < DEMO_GHOSTS_MAX ? demo_state.riders : DEMO_GHOSTS_MAX;
  for (int k = 0; k < n; k++) {
    race_rider_info who = {};
    demo_rider_info(k, &who);
    bike_record *b = bike_create(bike_model_alias(who.model), k + 1, who.number, who.rider_texture,
                                 who.head_texture, who.bike_texture, who.wheel_texture);
    rider_slots.slot[k + 1] = {b, RIDER_STATE_DRIVEN, 0};
    rider_view view;
    rider_view_fill(b, &view);
    engine_sound_load(&engine_sounds[k + 1], &view, nullptr);
    bike_disable(b);
    // Gate index F - 1 is where demo_lap_ticks starts measuring, so the ghosts, and the player
    // below, begin the new lap from there.
    bike_reset_gates(b, F - 1 > 0 ? F - 1 : 0);
  }
  if (player) {
    bike_reset_gates(player, F - 1 > 0 ? F - 1 : 0);
    bike_update_gates_and_lines(player);
  }
  update_race_results();
}

void demo_tick_tail(int player_lap_before, int ghost_lap_before) {
  if (demo_state.recording) {
    if (race_client.online)
      demo_write_delayed_states();
    else
      demo_write_frame();
  }
  demo_read_frame();
  if (!race_state.practice)
    return;
  bike_record *player = rider_slots.slot[0].bike, *ghost = rider_slots.slot[1].bike;
  // A changed lap number means a lap ended in this tick. The ghost is handled first, since
  // renew_ghost replaces its bike and reopens both streams.
  if (ghost && bike_get_lap(ghost) != ghost_lap_before) {
    int lap = demo_lap_ticks(ghost);
    if (lap > 0 && (race_state.best_lap == 0 || lap < race_state.best_lap))
      race_state.best_lap = lap;
  }
  if (player && bike_get_lap(player) != player_lap_before)
    renew_ghost();
}

void demo_install() { world_hooks.demo_tick = demo_tick_tail; }
