/*
 * Works out and draws what is laid over the race view: tachometer, pit board, lapping warning,
 * lean arc, map, title, results and status lines. The functions that fill text and numbers make no
 * OpenGL calls, and the drawing functions call them and place the result. hud_draw_viewed draws
 * the race status first and the results and statistics after it, both for the viewed slot. Frame
 * times add up between draws and are used and cleared by the status lines, while the peaks of the
 * render counters last until they are cleared.
 */
#include "render/hud.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/font.h"
#include "core/message_ring.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/text_draw.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "core/widgets.h"
#include "sim/bike_setup.h"
#include "sim/gates.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "sim/units.h"
#include "core/maths.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

int hud_render_stats;
hud_network_record hud_network;

// Seconds since the status lines were last drawn; several frames may be added before one draw.
static double frame_time_sum;
// The highest value of each counter since the last clearing.
static render_stats_record stats_max;

// Ground tilts beyond this show the lean arc in red, rad.
constexpr float LEAN_WARNING = 0.6283185307179586f; // 36 degrees
// The title shows for the race clock's first seconds.
constexpr double INTRO_SECONDS = 3;
// A rider about to lap is named when it comes this close behind, s.
constexpr double BLUE_STRIP_SECONDS = 3;
// A crossing by the viewed rider that lies further back than this from their latest one is too old
// to compare with.
constexpr int BLUE_STRIP_RECENT_TICKS = 15 * RACE_TICKS_PER_SECOND;

void hud_add_frame_time(double seconds) { frame_time_sum += seconds; }
void hud_reset() {
  frame_time_sum = 0;
  hud_clear_render_stats_maxima();
}

void hud_clear_render_stats_maxima() { stats_max = {}; }

// The scale covers 270 degrees, centred on straight up: 0 rpm gives -135, 8000 gives 0 and 16000
// gives 135.
float hud_needle_degrees(float rpm) { return (rpm * 3 / 64000 - 0.375f) * 360; }

// The shifter image is a sheet of 3 x 3 cells read row by row: gear 4 is column 1, row 1. Negative
// gears use the first cell, and the row wraps after the ninth.
void hud_gear_cell(int gear, int *column, int *row) {
  int g = gear < 0 ? 0 : gear;
  *column = g % 3;
  *row = (g / 3) % 3;
}

// A half circle is cut at 31 points per pi. The two extra pairs are the ends, so even an empty arc
// has two: a quarter circle gives 15 + 2 = 17.
int hud_arc_pairs(float a0, float a1) { return (int)(fabsf(a1 - a0) * 31 / PI) + 2; }

// Angles run from straight up, positive to the right. The arc starts at the horizontal on one side
// and is as long as the lean, so e = 0 gives an empty arc. A positive lean fills the left side
// from -pi/2, a negative one the right side from pi/2.
void hud_lean_arc(float e, float *a0, float *a1, int *red) {
  if (e >= 0) {
    *a0 = e - PI / 2;
    *a1 = -PI / 2;
  } else {
    *a0 = PI / 2;
    *a1 = e + PI / 2;
  }
  *red = fabsf(e) > LEAN_WARNING;
}

static long long millis_of(double seconds) {
  // The negated test also sends NaN to zero, and the upper bound keeps the cast within range.
  if (!(seconds > 0))
    return 0;
  return seconds < 1e12 ? (long long)(seconds * 1000) : 0;
}

// The format must take three ints: minutes, seconds and tenths. Digits are cut off, not rounded,
// so 83.5 s gives 1, 23 and 5.
void hud_time_tenths(char *out, int size, const char *format, double seconds) {
  long long ms = millis_of(seconds);
  snprintf(out, size, format, (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000 / 100));
}

// As hud_time_tenths, but the third int is in thousandths.
void hud_time_millis(char *out, int size, const char *format, double seconds) {
  long long ms = millis_of(seconds);
  snprintf(out, size, format, (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

// Returns the number of the fastest lap, or 0 before two laps are done. Lap 1 is not considered.
int hud_best_lap(const bike_record *bike) {
  int n = bike_get_lap(bike);
  if (n <= 1)
    return 0;
  int best = 2;
  for (int j = 3; j <= n; j++) {
    float current = bike_get_lap_time(bike, best), t = bike_get_lap_time(bike, j);
    // A time of 0 counts as missing: it is replaced by whatever comes next and cannot win. Equal
    // times keep the earlier lap.
    if (current == 0 || (t != 0 && t < current))
      best = j;
  }
  return best;
}

// Null both for a slot out of range and for an empty one, so callers need only one test.
static const bike_record *slot_bike(int slot) {
  return slot >= 0 && slot < MAX_RIDER_SLOTS ? rider_slots.slot[slot].bike : nullptr;
}

// A missing bike gives -1, which callers treat like a gate without a time.
static int tick_at(const bike_record *b, int k) { return b ? bike_get_gate_tick(b, k) : -1; }

int hud_gap_ticks(const race_order_entry *order, int count, int p) {
  // A lone rider has no neighbour to measure against.
  if (p < 0 || p >= count || count < 2)
    return 0;
  // The leader is measured against the rider behind, everyone else against the rider directly
  // ahead.
  int q = p == 0 ? 1 : p - 1;
  const race_order_entry &a = order[p], &b = order[q];
  // k is the last gate both have crossed, counted from 0. With 12 and 10 gates crossed it is 9.
  int k = a.gates_crossed == b.gates_crossed
              ? a.gates_crossed - 1
              : (a.gates_crossed < b.gates_crossed ? a.gates_crossed : b.gates_crossed) - 1;
  int tp = tick_at(slot_bike(a.slot), k), tq = tick_at(slot_bike(b.slot), k);
  // Without a time for both riders the gap is reported as 0.
  if (tp < 1 || tq < 1)
    return 0;
  // Positive for a leader whose rival crossed later, negative for a rider behind. Crossing at tick
  // 5000 after a rider at 4900 gives -100.
  return tq - tp;
}

// The first lap has its own number of gates. With 10 gates in the first lap and 12 in later ones,
// 10 to 21 gates make one lap and 22 make two.
int hud_laps_of_gates(int gates) {
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  if (F <= 0 || P <= 0 || gates < F)
    return 0;
  return (gates - F) / P + 1;
}

// Lists riders placed ahead who are close behind on the track, about to lap the viewed one, and
// returns how many. The text is terminated even when nothing is listed.
int hud_blue_strip_text(const race_order_entry *order, int count, int p, char *out, int size) {
  out[0] = 0;
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  if (count < 2 || p < 0 || p >= count || P <= 0 || size < 1)
    return 0;
  const bike_record *viewed = slot_bike(order[p].slot);
  int e = order[p].gates_crossed, listed = 0, used = 0;
  // Nobody is named before the viewed rider has completed the first lap.
  if (!viewed || e < F)
    return 0;
  // Only riders earlier in the order can have more gates, so the search stops at the viewed one.
  for (int i = 0; i < p; i++) {
    int d = order[i].gates_crossed;
    const bike_record *other = slot_bike(order[i].slot);
    if (!other || d <= e)
      continue;
    // The viewed rider's latest crossing of the gate the other passed last.
    int g = d - P * ((d - e - 1) / P) - P - 1;
    // Whole laps are taken off the other's gate until it is one the viewed rider has crossed. With
    // 12 gates a lap, 40 crossed by the other and 20 by the viewed rider, the other's last gate 39
    // becomes 39 - 24 = 15.
    int x = tick_at(viewed, g);
    int Q = tick_at(other, d - 1);
    // Drops a missing time, a crossing out of order and a crossing the viewed rider made too long
    // ago.
    if (x < 0 || Q < x || tick_at(viewed, e - 1) - x > BLUE_STRIP_RECENT_TICKS)
      continue;
    double c = (double)(Q - x) / RACE_TICKS_PER_SECOND;
    // A rider just ahead on the same lap is compared with the viewed rider's crossing one lap
    // earlier. That makes about a whole lap time, which this limit rejects.
    if (!(c > 0 && c <= BLUE_STRIP_SECONDS))
      continue;
    char item[64];
    int n = snprintf(item, sizeof item, " %.5s (%.1f) ", rider_views.view[order[i].slot].number, c);
    // An entry that does not fit whole ends the list, so no number is cut in half.
    if (used + n >= size || used + n >= HUD_TEXT_SIZE)
      break;
    // The extra byte carries the terminator along, which the next entry then overwrites.
    memcpy(out + used, item, n + 1);
    used += n;
    listed++;
  }
  return listed;
}

static int order_index(const race_order_entry *order, int count, int slot) {
  for (int i = 0; i < count; i++)
    if (order[i].slot == slot)
      return i;
  return -1;
}

// The slot must hold a bike, as the caller has checked. Returns three to five lines: number,
// position and gap are there every time, and the last and best lap only when they have a time.
// Without a last lap the best one moves up to the fourth line.
int hud_pit_board_lines(int slot, int p, char lines[5][64]) {
  const bike_record *bike = slot_bike(slot);
  int n = 0;
  snprintf(lines[n++], 64, "%s", rider_views.view[slot].number);
  if (race_state.practice)
    snprintf(lines[n++], 64, "P%d", p + 1);
  else
    snprintf(lines[n++], 64, "L%d P%d", bike_get_lap(bike) + 1, p + 1);
  // A p outside the order, as used for an unlisted rider, yields a gap of 0.
  int gap = hud_gap_ticks(race_state.live_order, race_state.live_order_count, p);
  // The sign is printed, so a leader sees the lead with a plus and the others their deficit with a
  // minus.
  snprintf(lines[n++], 64, "%+.1f ", (double)gap / RACE_TICKS_PER_SECOND);
  double last = 0, best = 0;
  if (race_state.practice) {
    last = (double)race_state.last_lap / RACE_TICKS_PER_SECOND;
    best = (double)race_state.best_lap / RACE_TICKS_PER_SECOND;
  } else {
    // A last lap is shown only from the second lap on.
    if (bike_get_lap(bike) >= 2)
      last = bike_get_lap_time(bike, -1);
    int b = hud_best_lap(bike);
    best = b ? bike_get_lap_time(bike, b) : 0;
  }
  if (last > 0)
    hud_time_tenths(lines[n++], 64, "Last - %d:%02d.%d ", last);
  if (best > 0)
    hud_time_tenths(lines[n++], 64, "Best - %d:%02d.%d", best);
  return n;
}

// The text is opaque until two seconds and fades over the third: at 2.25 s alpha is 0.75. Alpha is
// set even when no lines are returned.
int hud_intro_lines(double t, char lines[2][128], float *alpha) {
  *alpha = (float)fmin(1, fmax(0, INTRO_SECONDS - t));
  if (!(t < INTRO_SECONDS))
    return 0;
  snprintf(lines[0], 128, "%s", loaded_track.track_name ? loaded_track.track_name : "");
  // A time limit of 0 marks a race over laps alone.
  if (race_state.time_limit == 0) {
    snprintf(lines[1], 128, "%d laps", race_state.laps);
  } else {
    // Adding a half rounds to the nearest whole minute.
    int minutes = (int)((double)race_state.time_limit / RACE_TICKS_PER_SECOND / 60 + 0.5);
    if (race_state.laps == 0)
      snprintf(lines[1], 128, "%d minutes", minutes);
    else
      snprintf(lines[1], 128, "%d minutes + %d laps", minutes, race_state.laps);
  }
  return 2;
}

// rows must have room for count entries. Returns the number filled, which is smaller when slots
// are empty or riders are still racing.
int hud_result_rows(const race_order_entry *order, int count, int final, hud_result_row *rows) {
  int n = 0;
  for (int i = 0; i < count; i++) {
    int s = order[i].slot;
    bike_record *b = s >= 0 && s < MAX_RIDER_SLOTS ? rider_slots.slot[s].bike : nullptr;
    if (!b)
      continue;
    // Until the results are final, only riders who have finished are listed.
    if (!final && !bike_check_finished(b))
      continue;
    hud_result_row *r = &rows[n++];
    // The place comes from the order, not from the row, so a skipped rider leaves a gap in the
    // numbers.
    snprintf(r->position, sizeof r->position, "%d", i + 1);
    snprintf(r->number, sizeof r->number, "%3s", rider_views.view[s].number);
    snprintf(r->laps, sizeof r->laps, "L%d", hud_laps_of_gates(order[i].gates_crossed));
    int gap = i > 0 ? hud_gap_ticks(order, count, i) : 0;
    // The gap to the rider ahead is zero or negative and is shown without its sign. A positive one
    // is shown as 0.
    snprintf(r->behind, sizeof r->behind, "%7.3f",
             gap <= 0 ? (double)-gap / RACE_TICKS_PER_SECOND : 0.0);
    int best = hud_best_lap(b);
    // A rider without a timed lap gets 0:00.000 and lap (0).
    hud_time_millis(r->best, sizeof r->best, "%d:%02d.%03d", best ? bike_get_lap_time(b, best) : 0);
    snprintf(r->best_lap, sizeof r->best_lap, "(%d)", best);
  }
  return n;
}

// Fills the race time of the first in the order and one line for each penalised rider, at most
// max, and returns the number of lines. total is empty when the order is.
int hud_penalty_lines(const race_order_entry *order, int count, char total[64], char lines[][128],
                      int max) {
  total[0] = 0;
  if (count < 1)
    return 0;
  hud_time_millis(total, 64, "Total Race Time: %d:%02d.%03d",
                  (double)(order[0].last_gate_tick - race_state.start_tick) / RACE_TICKS_PER_SECOND);
  int n = 0;
  for (int i = 0; i < count && n < max; i++) {
    const bike_record *b = slot_bike(order[i].slot);
    if (!b)
      continue;
    // The bike keeps the tick at which the last gate was really crossed. A later tick in the order
    // means that time was added to it, and the difference is the penalty.
    int real = tick_at(b, bike_get_gates_crossed(b) - 1);
    if (order[i].last_gate_tick <= real)
      continue;
    // Laps lost are those the bike has ridden beyond those the order still credits.
    int off = bike_get_lap(b) - hud_laps_of_gates(order[i].gates_crossed);
    int used = snprintf(lines[n], 128, "%3s penalized ", rider_views.view[order[i].slot].number);
    if (off > 0)
      used += snprintf(lines[n] + used, 128 - used, "%d %s ", off, off == 1 ? "lap" : "laps");
    // Continues behind what is already written, with the room that is left.
    snprintf(lines[n] + used, 128 - used, "%.2f seconds for cutting track",
             (double)(order[i].last_gate_tick - real) / RACE_TICKS_PER_SECOND);
    n++;
  }
  return n;
}

static bool own_slot_valid() { return race_client.local_slot >= 0 && race_client.local_slot < NO_RIDER_SLOT; }

int hud_spectated_name(int slot, char *out, int size) {
  // The range is tested before the name is looked up, so a bad slot does not index the table.
  if (!race_client.online || slot == race_client.local_slot || slot < 0 || slot >= MAX_RIDER_SLOTS ||
      !hud_network.names[slot][0])
    return 0;
  snprintf(out, size, "%s", hud_network.names[slot]);
  return 1;
}

// Fills the lines that are switched on and returns their number. frame_time is the time since the
// last draw in seconds.
int hud_status_lines(double frame_time, char lines[HUD_STATUS_LINES][128]) {
  int n = 0;
  if (setting_draw_fps) {
    // No time since the last draw would make the rate infinite.
    double rate = frame_time > 0 ? 1 / frame_time : 0;
    snprintf(lines[n++], 128, "FPS - %d", rate < 1e9 ? (int)rate : 0);
  }
  if (setting_draw_time) {
    // Before the start the difference is negative, and the clock shows zero.
    int ticks = race_state.current_tick - race_state.start_tick;
    hud_time_tenths(lines[n++], 128, "Time - %d:%02d.%d ",
                    (double)(ticks > 0 ? ticks : 0) / RACE_TICKS_PER_SECOND);
  }
  if (setting_draw_ping && race_client.online && own_slot_valid()) {
    // How far the estimated server tick is ahead of the local one, shown in milliseconds as the
    // offset.
    int lead = hud_network.server_tick_estimate - race_state.current_tick;
    snprintf(lines[n++], 128, "Ping - %dms (%dms offset)", (int)(hud_network.own_ping_ticks * TICK_SECONDS * 1000),
             (int)(lead * TICK_SECONDS * 1000));
  }
  if (hud_render_stats) {
    // Pointers to members let one loop read the same counter from the current record and from the
    // peaks.
    const struct {
      const char *label;
      int render_stats_record::*field;
    } counters[] = {
        {"Ground polygons", &render_stats_record::ground_polygons},
        {"Model polygons", &render_stats_record::model_polygons},
        {"Billboards", &render_stats_record::billboards},
        {"Decals", &render_stats_record::decals},
        {"Texture Changes", &render_stats_record::texture_changes},
        {"Shader Changes", &render_stats_record::shader_changes},
    };
    for (const auto &c : counters) {
      int now = render_stats.*c.field, &max = stats_max.*c.field;
      // max refers into stats_max, so the assignment is what keeps the peak for the next frame.
      max = now > max ? now : max;
      snprintf(lines[n++], 128, "%s - %d max=%d", c.label, now, max);
    }
  }
  message_ring *ring = message_ring_get();
  // The lines above are written without a bound, so HUD_STATUS_LINES must hold at least nine:
  // three settings and six counters. Only the messages are cut to the space left.
  int shown = ring->on_screen_count < MESSAGE_ON_SCREEN_MAX ? ring->on_screen_count
                                                            : MESSAGE_ON_SCREEN_MAX;
  // Counts down to message 0, so if space runs out the lowest indices are the ones dropped.
  for (int back = shown - 1; back >= 0 && n < HUD_STATUS_LINES; back--)
    snprintf(lines[n++], 128, "%s", message_ring_line(back));
  return n;
}

// Drawing ------------------------------------------------------------------------

static texture_id hud_texture(const char *name, texture_id *cache) {
  // Loaded at the first draw and kept in the caller's cache. A load that gives 0 is tried again at
  // the next draw.
  if (!*cache) {
    *cache = texture_load(name);
    texture_gl_sync(); // drawn at once
  }
  return *cache;
}

static texture_id tach_texture, shifter_texture, pitboard_texture;

// A textured quad with its texture rectangle, white, alpha blended.
static void textured_quad(texture_id id, float x0, float y0, float x1, float y1, float u0,
                          float v0, float u1, float v1) {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(u0, v0);
  glVertex3f(x0, y0, 0);
  glTexCoord2f(u0, v1);
  glVertex3f(x0, y1, 0);
  glTexCoord2f(u1, v1);
  glVertex3f(x1, y1, 0);
  glTexCoord2f(u1, v0);
  glVertex3f(x1, y0, 0);
  glEnd();
}

static void draw_tach(const rider_view *view) {
  float s = 0.23340251f * render_camera.tan_y;
  glPushMatrix();
  // At distance 1 the view reaches tan_x to the side and tan_y up and down, so this is the lower
  // right corner. Scaling by tan_y keeps the dial's share of the screen height whatever the field
  // of view.
  glTranslatef(render_camera.tan_x, -render_camera.tan_y, -1);
  glScalef(s, s, s);
  glTranslatef(-1, 1, 0);
  textured_quad(hud_texture("@tach.png", &tach_texture), -1, 1, 1, -1, 0, 0, 1, 1);
  glPushMatrix();
  // OpenGL turns anticlockwise for positive angles, hence the minus: low revs point to the lower
  // left. The inner matrix keeps the rotation off the gear symbol.
  glRotatef(-hud_needle_degrees(view->rpm), 0, 0, 1);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.75f, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex3f(0, 0.75f, 0);
  glVertex3f(-0.1f, 0.25f, 0);
  glVertex3f(0.1f, 0.25f, 0);
  glEnd();
  glPopMatrix();
  int column, row;
  hud_gear_cell(view->gear, &column, &row);
  // One cell of the sheet is a third wide and high.
  float u = column / 3.0f, v = row / 3.0f, third = 1 / 3.0f;
  textured_quad(hud_texture("@shifter.png", &shifter_texture), -third, third, third, -third, u, v,
                u + third, v + third);
  glPopMatrix();
}

static void draw_pit_board(int slot, int p) {
  char lines[5][64];
  int n = hud_pit_board_lines(slot, p, lines);
  float s = 0.62271790f * render_camera.tan_y;
  glPushMatrix();
  glTranslatef(-render_camera.tan_x, -render_camera.tan_y, -1);
  glScalef(s, s, s);
  // Only the middle strip of the square image is drawn. Height and texture coordinate correspond
  // as v = 1 - y, so 0.8125 goes with 0.1875 and the picture is not stretched.
  textured_quad(hud_texture("@pitboard.png", &pitboard_texture), 0, 0.8125f, 1, 0.125f, 0,
                0.1875f, 1, 0.875f);
  glTranslatef(0.37109375f, 0.6796875f, 0);
  glScalef(0.0703125f, 0.0703125f, 1);
  text_draw_rgba(0, 0, 0, 1, lines[0]);
  glTranslatef(0, -2, 0);
  // The matrix changes add up: after this enlargement each step of -1 is a line of the larger
  // text.
  glScalef(1.25f, 1.25f, 1);
  text_draw_rgba(0, 0, 0, 1, lines[1]);
  glTranslatef(0, -1, 0);
  text_draw_rgba(0, 0, 0, 1, lines[2]);
  glTranslatef(-2, -1, 0);
  // The lap times are optional, so this loop runs from none to two times.
  for (int i = 3; i < n; i++) {
    text_draw_rgba(0, 0, 0, 1, lines[i]);
    glTranslatef(0, -1, 0);
  }
  glPopMatrix();
}

static void draw_blue_strip(int p) {
  static char text[HUD_TEXT_SIZE];
  if (!hud_blue_strip_text(race_state.live_order, race_state.live_order_count, p, text, sizeof text))
    return;
  // One unit is a thirtieth of the screen height, and w is the screen's width in those units.
  float s = render_camera.tan_y / 15, w = 30 * render_camera.tan_x / render_camera.tan_y;
  glPushMatrix();
  glTranslatef(-render_camera.tan_x, -render_camera.tan_y, -1);
  glScalef(s, s, s);
  overlay_fill_rect({0, 0.5f, 1, 0.5f}, 0, 1, w, 0);
  text_draw_centered_rgba(1, 1, 1, 1, 0, w, text);
  glPopMatrix();
}

void hud_draw_arc(float a0, float a1, float r0, float r1, const float colour0[4],
                  const float colour1[4]) {
  // pairs is at least 2, so n + 1 is at least 1 and the division below is valid. k runs over both
  // ends, from a0 exactly to a1.
  int pairs = hud_arc_pairs(a0, a1), n = pairs - 2;
  glBegin(GL_QUAD_STRIP);
  for (int k = 0; k < pairs; k++) {
    float a = a0 + (a1 - a0) * k / (n + 1), s = sinf(a), c = cosf(a);
    glColor4fv(colour0);
    // Sine for x and cosine for y put angle 0 straight up and let it grow clockwise.
    glVertex3f(r0 * s, r0 * c, 0);
    glColor4fv(colour1);
    glVertex3f(r1 * s, r1 * c, 0);
  }
  glEnd();
}

void hud_draw_lean_indicator(const rider_view *view) {
  const terrain *t = terrain_instance();
  // The setting is read live: the setup screens change it during a race.
  if (setup_find("lean_indicator")->choice->current == 0 || !t || !view)
    return;
  const float *p = view->bodies[BODY_FRAME].position, *R = view->bodies[BODY_FRAME].rotation;
  float w[3];
  terrain_normal_at(t, p[0], p[2], w);
  // The normal in the frame's axes: the transpose of its rotation.
  float nx = (float)((double)R[0] * w[0] + (double)R[3] * w[1] + (double)R[6] * w[2]);
  // Only the sideways and upward parts are needed: the angle between them is the lean against the
  // ground, and pitch is left out.
  float ny = (float)((double)R[1] * w[0] + (double)R[4] * w[1] + (double)R[7] * w[2]);
  float e = atan2f(nx, ny), a0, a1;
  int red;
  hud_lean_arc(e, &a0, &a1, &red);
  // The inner edge is fully clear and the outer a quarter opaque, so the arc fades towards the
  // centre.
  const float red0[4] = {1, 0, 0, 0}, red1[4] = {1, 0, 0, 0.25f};
  const float black0[4] = {0, 0, 0, 0}, black1[4] = {0, 0, 0, 0.25f};
  float s = 0.93361005f * render_camera.tan_y;
  glPushMatrix();
  glTranslatef(0, 0, -1);
  glScalef(s, s, s);
  glDisable(GL_TEXTURE_2D);
  hud_draw_arc(a0, a1, 0.5f, 1, red ? red0 : black0, red ? red1 : black1);
  glPopMatrix();
}

static void map_square(const float *at, float half, float S) {
  // World positions become fractions of the map's side, which the map quad spans from 0 to 1.
  float x = at[0] / S, z = at[2] / S;
  glVertex3f(x - half, 0, z - half);
  glVertex3f(x - half, 0, z + half);
  glVertex3f(x + half, 0, z + half);
  glVertex3f(x + half, 0, z - half);
}

static void draw_minimap() {
  const terrain *t = terrain_instance();
  // The world size is a divisor below, so it must be positive.
  if (!loaded_track.minimap_texture || !t || !(t->world_size > 0))
    return;
  float S = t->world_size, s = 0.46680503f * render_camera.tan_y;
  glPushMatrix();
  glTranslatef(render_camera.tan_x, render_camera.tan_y, -1);
  glScalef(s, s, s);
  glTranslatef(-1, 0, 0);
  // Turns the map's x-z plane towards the viewer. Growing z then runs down the screen from the top
  // edge, and world coordinates can be used without conversion.
  glRotatef(90, 1, 0, 0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, loaded_track.minimap_texture);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(0, 0, 0);
  glTexCoord2f(0, 1), glVertex3f(0, 0, 1);
  glTexCoord2f(1, 1), glVertex3f(1, 0, 1);
  glTexCoord2f(1, 0), glVertex3f(1, 0, 0);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glColor4f(0, 0, 0, 1);
  // Black squares twice as large go under the coloured ones and form their outlines. Depth testing
  // is off, so the drawing order alone decides what is on top.
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    if (rider_slots.slot[i].bike)
      map_square(rider_frame_position(i), 1.0f / 64, S);
  // Runs from last to first, so the leader's green square covers the others.
  for (int i = race_state.live_order_count - 1; i >= 0; i--) {
    int slot = race_state.live_order[i].slot;
    bike_record *b = rider_slots.slot[slot].bike;
    if (!b)
      continue;
    // Green marks the leader, dark grey a rider who has finished and white the rest.
    if (i == 0)
      glColor4f(0, 1, 0, 1);
    else if (bike_check_finished(b))
      glColor4f(0.25f, 0.25f, 0.25f, 1);
    else
      glColor4f(1, 1, 1, 1);
    map_square(rider_frame_position(slot), 1.0f / 128, S);
  }
  glEnd();
  if (slot_bike(rider_slots.viewed)) {
    const float *R = rider_views.view[rider_slots.viewed].bodies[BODY_FRAME].rotation;
    const float *at = rider_frame_position(rider_slots.viewed);
    // Forward is minus the frame's z axis; the arrow's tip is its -z.
    float heading = atan2f(-R[2], -R[8]);
    glPushMatrix();
    glTranslatef(at[0] / S, 0, at[2] / S);
    // The arrow is modelled pointing along -z while heading is measured from +z, hence the half
    // turn. Dividing by DEGREES turns radians into degrees.
    glRotatef(heading / DEGREES + 180, 0, 1, 0);
    const float outer = 0.03515625f, tail = 0.0234375f, red_tip = 0.0234375f;
    glBegin(GL_TRIANGLES);
    glColor4f(0, 0, 0, 1);
    glVertex3f(0, 0, -outer), glVertex3f(-outer, 0, outer), glVertex3f(outer, 0, outer);
    glVertex3f(0, 0, -outer), glVertex3f(-tail, 0, 0.05859375f), glVertex3f(tail, 0, 0.05859375f);
    // The smaller red arrow is drawn over the black one, which remains as its border.
    glColor4f(1, 0, 0, 1);
    glVertex3f(0, 0, -red_tip), glVertex3f(-red_tip, 0, red_tip), glVertex3f(red_tip, 0, red_tip);
    glVertex3f(0, 0, -red_tip), glVertex3f(-0.01171875f, 0, 0.046875f),
        glVertex3f(0.01171875f, 0, 0.046875f);
    glEnd();
    glPopMatrix();
  }
  glPopMatrix();
}

static void draw_intro() {
  char lines[2][128];
  float alpha;
  int n = hud_intro_lines((double)race_state.current_tick / RACE_TICKS_PER_SECOND, lines, &alpha);
  if (!n)
    return;
  glPushMatrix();
  glTranslatef(0, 0, -1);
  glScalef(0.1f, 0.1f, 0.1f);
  for (int i = 0; i < n; i++) {
    text_draw_centered_rgba(1, 1, 1, alpha, -10, 10, lines[i]);
    glTranslatef(0, -1, 0);
  }
  glPopMatrix();
}

static void draw_spectated_name(int slot) {
  char name[HUD_NAME_SIZE];
  if (!hud_spectated_name(slot, name, sizeof name))
    return;
  overlay_begin_hud(30);
  glTranslatef(0, -28, 0);
  // The width passed is that of the whole screen in the overlay's units, so the name is centred on
  // it.
  text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, 30 * render_camera.tan_x / render_camera.tan_y, name);
  overlay_end();
}

// Saves the state it changes; each caller must end with glPopAttrib.
static void begin_overlay_state() {
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void hud_draw_race_status(int slot) {
  begin_overlay_state();
  // With an empty slot the rider's instruments are left out, but the map and the title are still
  // drawn.
  if (slot_bike(slot)) {
    const rider_view *view = &rider_views.view[slot];
    draw_tach(view);
    int p = order_index(race_state.live_order, race_state.live_order_count, slot);
    // A rider missing from the order is shown one place behind the last.
    draw_pit_board(slot, p < 0 ? race_state.live_order_count : p);
    // The strip needs a real index in the order, as it compares with the riders before it.
    if (p >= 0)
      draw_blue_strip(p);
    draw_spectated_name(slot);
    hud_draw_lean_indicator(view);
  }
  draw_minimap();
  draw_intro();
  glPopAttrib();
}

void hud_draw_results_and_stats(int slot) {
  begin_overlay_state();
  overlay_begin_hud(50);
  int final = race_state.results_final;
  const race_order_entry *order = final ? race_state.final_order : race_state.live_order;
  int count = final ? race_state.final_order_count : race_state.live_order_count;
  bike_record *leader = count > 0 ? rider_slots.slot[order[0].slot].bike : nullptr;
  // The results board appears once the first in the order has finished.
  bool board = leader && bike_check_finished(leader);
  if (board) {
    static hud_result_row rows[MAX_RIDER_SLOTS];
    int n = hud_result_rows(order, count, final, rows);
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    overlay_fill_rect({0, 0, 0, 0.25f}, 0, 1, 19, -0.5f);
    text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, 19, final ? "Final Results" : "Unofficial Results");
    glTranslatef(0, -1, 0);
    glPushMatrix();
    // The headers are written at half size, so their columns reach 38 where the rows below reach
    // 19.
    glScalef(0.5f, 0.5f, 1);
    const struct {
      const char *text;
      float x0, x1;
    } headers[] = {{"Pos.", 0, 4},      {"No.", 4, 8},         {"Lap", 8, 12.5f},
                   {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
    for (const auto &h : headers)
      text_draw_centered_shadow_rgba(1, 1, 1, 1, h.x0, h.x1, h.text);
    glPopMatrix();
    glTranslatef(0, -1, 0);
    for (int i = 0; i < n; i++) {
      const hud_result_row &r = rows[i];
      // Rows can skip riders, so the row index is not the place. The printed position is read back
      // to find the viewed rider, who is drawn brighter.
      int own = order_index(order, count, slot) == atoi(r.position) - 1;
      float c = own ? 1 : 0.75f;
      // Every second row gets a light background.
      if (i % 2)
        overlay_fill_rect({1, 1, 1, 0.25f}, 0, 1, 19, 0);
      text_draw_right_shadow_rgba(c, c, c, 1, 1.5f, r.position);
      text_draw_right_shadow_rgba(c, c, c, 1, 4, r.number);
      text_draw_right_shadow_rgba(c, c, c, 1, 6.25f, r.laps);
      text_draw_right_shadow_rgba(c, c, c, 1, 11, r.behind);
      text_draw_right_shadow_rgba(c, c, c, 1, 16.5f, r.best);
      text_draw_right_shadow_rgba(c, c, c, 1, 19, r.best_lap);
      glTranslatef(0, -1, 0);
    }
    if (final) {
      char total[64], lines[MAX_RIDER_SLOTS][128];
      int penalties = hud_penalty_lines(order, count, total, lines, MAX_RIDER_SLOTS);
      glTranslatef(0, -2, 0);
      glScalef(0.5f, 0.5f, 1);
      text_draw_shadow_rgba(0.75f, 0.75f, 0.75f, 1, total);
      for (int i = 0; i < penalties; i++) {
        glTranslatef(0, -1, 0);
        text_draw_shadow_rgba(1, 0, 0, 1, lines[i]);
      }
    }
    glPopMatrix();
  }
  char lines[HUD_STATUS_LINES][128];
  int n = hud_status_lines(frame_time_sum, lines);
  // Cleared once used, so the next rate covers only the time up to the next draw.
  frame_time_sum = 0;
  glPushMatrix();
  // The status lines move right of the board, which is 19 units wide, while it is shown.
  glTranslatef(board ? 19.5f : 0, 0, 0);
  for (int i = 0; i < n; i++) {
    text_draw_shadow(lines[i]);
    glTranslatef(0, -1, 0);
  }
  glPopMatrix();
  overlay_end();
  glPopAttrib();
}

void hud_draw_viewed() {
  hud_draw_race_status(rider_slots.viewed);
  hud_draw_results_and_stats(rider_slots.viewed);
}
