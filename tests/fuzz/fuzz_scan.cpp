// The scan dialect with the patterns the game's readers use, each run over
// the input until it stops matching.
#include "core/stream.h"
#include "fuzz_support.h"

// Runs a fixed table of scan patterns over the same input, one pattern at a time. scan_one pairs
// each pattern with targets of the right number and type, and fuzz_one repeats it until nothing
// more matches. The matched values are not checked; the run looks for bad writes and for scans
// that do not end.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"terrain", "7 4.000000 -10.000000 50.000000 :"});
  seeds.push_back({"statue", "[1.500000 0.000000 -2.250000] 0.785398 @t/a.rq @t/a.png @t/a.shp\n"
                             "[3 4 5] -7 none none none\n"});
  seeds.push_back({"billboard", "[10.0 2.0 -3.5] 4.000000 1.500000 #ff8000#@t/b.png\n"});
  seeds.push_back({"header", "P3\n# comment\n# another\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n"});
  seeds.push_back({"model", "RQ 2 12 rider\n3 1\n32 1 0.5 0.5 0.5 0 0\n0.1 -2e-3 1e+4 0 0 1\n"});
  // Number forms at the edges: hex and octal prefixes, 1e39 beyond the range of a float, -1e-45
  // near its smallest value, an exponent without digits and an integer too long for 32 bits.
  seeds.push_back({"numbers", "0x1f 017 -0 +5 1e39 -1e-45 nan inf 3.25e 12345678901234567890 .5 5."});
  seeds.push_back({"sequence", "ANIM1 4 2 8 1\n0 1 1 0\nY7 1 1 "});
}

// %1023s and the other conversions write at most this much.
struct targets {
  int i[8];
  float f[8];
  // Three strings, the most one pattern stores; 1024 is the 1023 characters of the conversion and
  // the closing zero.
  char s[3][1024];
  // One character for %1[#] and the closing zero.
  char hash[2];
};

// The position in this table is the case number in scan_one, so reordering or inserting a pattern
// means changing both.
static const char *const patterns[] = {
    "%d %f %f %f ",
    "[ %f %f %f ] %f %1023s %1023s %1023s ",
    "[ %f %f %f ] %f %f %1023s ",
    "%15s",
    " %1[#]%*[^\n]",
    "%d",
    "%d %d",
    "%f %f %f %f %f %d %d",
    "%d %1023s",
    "%f",
    "%d %d %d %d",
    "%d ",
    "%f%f%f",
    "%f %f %f %f",
};

// The targets are variable arguments, which the compiler cannot check against a pattern from the
// table, so each case must list them in the pattern's order: pattern 7 takes five floats and then
// two ints. Suppressed conversions take no target, which is why pattern 4 passes only the hash.
// The default case is pattern 13, so a pattern added at the end needs a case of its own.
static int scan_one(stream *s, int pattern, targets *t) {
  switch (pattern) {
  case 0: return stream_scanf(s, patterns[0], &t->i[0], &t->f[0], &t->f[1], &t->f[2]);
  case 1: return stream_scanf(s, patterns[1], &t->f[0], &t->f[1], &t->f[2], &t->f[3], t->s[0], t->s[1], t->s[2]);
  case 2: return stream_scanf(s, patterns[2], &t->f[0], &t->f[1], &t->f[2], &t->f[3], &t->f[4], t->s[0]);
  case 3: return stream_scanf(s, patterns[3], t->s[0]);
  case 4: return stream_scanf(s, patterns[4], t->hash);
  case 5: return stream_scanf(s, patterns[5], &t->i[0]);
  case 6: return stream_scanf(s, patterns[6], &t->i[0], &t->i[1]);
  case 7:
    return stream_scanf(s, patterns[7], &t->f[0], &t->f[1], &t->f[2], &t->f[3], &t->f[4], &t->i[0], &t->i[1]);
  case 8: return stream_scanf(s, patterns[8], &t->i[0], t->s[0]);
  case 9: return stream_scanf(s, patterns[9], &t->f[0]);
  case 10: return stream_scanf(s, patterns[10], &t->i[0], &t->i[1], &t->i[2], &t->i[3]);
  case 11: return stream_scanf(s, patterns[11], &t->i[0]);
  case 12: return stream_scanf(s, patterns[12], &t->f[0], &t->f[1], &t->f[2]);
  default: return stream_scanf(s, patterns[13], &t->f[0], &t->f[1], &t->f[2], &t->f[3]);
  }
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in", data, size);
  for (int p = 0; p < (int)(sizeof patterns / sizeof *patterns); p++) {
    // A new stream for each pattern, so that each starts at the first byte and not where the
    // previous one stopped.
    stream *s = stream_new("@in", "rb");
    if (!s)
      return;
    targets t;
    // Every match takes at least one byte.
    for (size_t n = 0; n <= size && scan_one(s, p, &t) > 0; n++) {
    }
    stream_delete(s);
  }
}
