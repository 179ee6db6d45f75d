// qv_ride: rides one bike headless from a control script on standard input
// and prints its state.
//
//   qv_ride [--model NAME] [--track FOLDER] [--every N] [--height FT] [--options BITS] < script
//
// --track rides on the terrain of a track folder of the data tree (e.g.
// testoval) from its start line; without it the ground is flat. The data
// tree is $QV_HOME, else the one this build wrote.
// --height starts the bike with its tyres that far above the ground.
// The bike starts on the game's default setup (arcade, automatic shifting,
// automatic foot-down, front antilock: option bits 233); --options replaces
// the option bits (1 steering in the air, 2 wheelie guard, 4 stoppie guard,
// 8 and 16 front and rear antilock, 32 automatic shifting, 64 automatic
// foot-down, 128 arcade), e.g. 13 for direct steering without the aids.
//
// Each script line is a tick count followed by controls that hold from then
// on, e.g. "256 throttle=1 clutch=1 shift=1"; shift acts on the first tick of
// the line only. '#' starts a comment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/ride/ride.h"

static int set_control(bike_command *c, const char *word) {
  static const struct {
    const char *name;
    size_t offset;
  } names[] = {
      {"throttle", offsetof(bike_command, throttle)}, {"clutch", offsetof(bike_command, clutch)},
      {"front", offsetof(bike_command, front_brake)}, {"rear", offsetof(bike_command, rear_brake)},
      {"steer", offsetof(bike_command, steer)},       {"lean", offsetof(bike_command, lean)},
      {"dab", offsetof(bike_command, dab_input)},           {"back", offsetof(bike_command, back_up)},
  };
  const char *eq = strchr(word, '=');
  if (!eq)
    return 0;
  size_t n = (size_t)(eq - word);
  if (n == 5 && !strncmp(word, "shift", 5)) {
    c->shift = atoi(eq + 1);
    return 1;
  }
  for (const auto &e : names)
    if (strlen(e.name) == n && !strncmp(word, e.name, n)) {
      *(float *)((char *)c + e.offset) = (float)atof(eq + 1);
      return 1;
    }
  return 0;
}

int main(int argc, char **argv) {
  const char *model = "crf450(2011)";
  int every = 128, options = -1;
  float height = 0;
  const char *track = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--model") && i + 1 < argc) {
      model = argv[++i];
    } else if (!strcmp(argv[i], "--track") && i + 1 < argc) {
      track = argv[++i];
    } else if (!strcmp(argv[i], "--every") && i + 1 < argc) {
      every = atoi(argv[++i]);
      if (every < 1)
        every = 1;
    } else if (!strcmp(argv[i], "--height") && i + 1 < argc) {
      height = (float)atof(argv[++i]);
    } else if (!strcmp(argv[i], "--options") && i + 1 < argc) {
      options = atoi(argv[++i]) & 255;
    } else {
      fprintf(stderr, "usage: qv_ride [--model NAME] [--track FOLDER] [--every N] [--height FT] "
                      "[--options BITS] < script\n"
                      "The bike starts on the game's default setup: arcade, automatic shifting "
                      "and foot-down (option bits 233).\n");
      return 1;
    }
  }
#ifdef QV_DATA_DIR
  setenv("QV_HOME", QV_DATA_DIR, 0);
#endif
  ride *r = track ? ride_start_track(model, track) : ride_start(model);
  if (!r) {
    if (track)
      fprintf(stderr, "qv_ride: can't load track '%s'\n", track);
    return 1;
  }
  if (options >= 0)
    r->bike->options = (uint8_t)options;
  ride_place(r, height);
  bike_command c = ride_idle_command();
  char line[1024];
  int line_number = 0;
  while (fgets(line, sizeof line, stdin)) {
    line_number++;
    char *hash = strchr(line, '#');
    if (hash)
      *hash = 0;
    char *word = strtok(line, " \t\r\n");
    if (!word)
      continue;
    int ticks = atoi(word);
    c.shift = 0;
    while ((word = strtok(nullptr, " \t\r\n")))
      if (!set_control(&c, word))
        fprintf(stderr, "line %d: unknown control '%s'\n", line_number, word);
    for (int t = 0; t < ticks; t++) {
      ride_tick(r, &c);
      c.shift = 0;
      if (r->tick % every == 0)
        ride_print_state(r, stdout);
    }
  }
  ride_print_state(r, stdout);
  ride_end(r);
  return 0;
}
