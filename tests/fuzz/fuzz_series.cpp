// A ".series" file with its standings file, as the series list loads them,
// against a track list of the two generated folders.
#include <cstring>

#include "core/stream.h"
#include "fuzz_support.h"
#include "game/series.h"
#include "track/track_list.h"

static char oval[] = "testoval", hill[] = "rabbithill";
static char *folders[] = {oval, hill};

void fuzz_init() { track_list = {folders, folders, 2}; }

static std::string points() {
  std::string s;
  for (int i = 0; i < 40; i++)
    s += std::to_string(40 - i) + " ";
  return s + "\n";
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::string event = "\"First Race\" testoval 0 3\n" + points() + points();
  seeds.push_back({"series", "\"A Cup\" 2 Novice 20 21 2\n" + event + event + std::string(1, '\0') + "1 2 3 \n3 2 1 \n"});
  seeds.push_back({"word_title", "Cup 0 expert 1 \"x\" rabbithill 5 0 " + points() + points() + std::string(1, '\0') + "1 \n9\n"});
}

// The input up to its first zero is the series, the rest its standings.
void fuzz_one(const uint8_t *data, size_t size) {
  const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
  size_t series_size = zero ? (size_t)(zero - data) : size;
  fuzz_put("fuzz.series", data, series_size);
  if (zero)
    fuzz_put("fuzz.series_standings", zero + 1, size - series_size - 1);
  else
    fuzz_remove("fuzz.series_standings");
  stream *s = stream_new("@fuzz.series", "rb");
  if (!s)
    return;
  series_record r;
  if (series_parse(s, "fuzz.series", &r, 0)) {
    r.standings_path = strdup("@fuzz.series_standings");
    series_read_standings(&r);
  }
  stream_delete(s);
  series_free(&r);
}
