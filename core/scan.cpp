// stream_scanf: the scan dialect every text data file of the game is read with.
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/stream.h"

namespace {

struct scanner {
  stream *s;
  int consumed; // bytes taken by this call, for %n
};

int next_byte(scanner *sc) {
  int c = stream_getc(sc->s);
  if (c >= 0)
    sc->consumed++;
  return c;
}

// Every read delivers the pushed-back byte first.
void put_back(scanner *sc, int c) {
  if (c < 0)
    return;
  sc->s->pushed_back = c;
  sc->consumed--;
}

// The first byte after white space, consumed; -1 at the end.
int skip_space(scanner *sc) {
  int c;
  do
    c = next_byte(sc);
  while (c >= 0 && isspace(c));
  return c;
}

// Bytes of one conversion, bounded by its width.
struct field {
  scanner *sc;
  int left;
  // Takes the current byte and reads the next one while the width allows;
  // -2 when the width is used up.
  int accept() { return --left > 0 ? next_byte(sc) : -2; }
};

int digit_value(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  return 99;
}

// Base 0 is %i. c is the number's first byte, already read. 1 with the value,
// 0 when there are no digits; 32-bit arithmetic, no overflow checks.
int scan_integer(field *f, int c, int base, uint32_t *value) {
  bool negative = false;
  int digits = 0;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = f->accept();
  }
  if (base == 0) {
    base = 10;
    if (c == '0') {
      digits = 1;
      base = 8;
      c = f->accept();
      if (c == 'x' || c == 'X') {
        digits = 0; // "0x" alone is no number
        base = 16;
        c = f->accept();
      }
    }
  }
  uint32_t v = 0;
  while (c >= 0 && digit_value(c) < base) {
    v = v * (uint32_t)base + (uint32_t)digit_value(c);
    digits++;
    c = f->accept();
  }
  put_back(f->sc, c);
  *value = negative ? 0u - v : v;
  return digits > 0;
}

long double power_of_ten(int e) {
  unsigned a = (unsigned)(e < 0 ? -(long long)e : e);
  if (a > 8191)
    a = 8191; // beyond the range of long double either way
  long double p = 1, square = 10; // 10, 10^2, 10^4, ... 10^4096
  for (; a; a >>= 1) {
    if (a & 1)
      p *= square;
    if (a > 1)
      square *= square;
  }
  return p;
}

int scan_float(field *f, int c, long double *value) {
  bool negative = false, point = false, any = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = f->accept();
  }
  long double mantissa = 0;
  int exponent = 0;
  for (;; c = f->accept()) {
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + (c - '0');
      if (point && exponent > -100000)
        exponent--;
      any = true;
    } else if (c == '.' && !point) {
      point = any = true;
    } else {
      break;
    }
  }
  if (any && (c == 'e' || c == 'E')) {
    c = f->accept();
    bool minus = false;
    if (c == '+' || c == '-') {
      minus = c == '-';
      c = f->accept();
    }
    int e = 0;
    for (; c >= '0' && c <= '9'; c = f->accept())
      if (e < 100000)
        e = e * 10 + (c - '0');
    exponent += minus ? -e : e;
  }
  put_back(f->sc, c);
  if (!any)
    return 0;
  long double v = exponent < 0 ? mantissa / power_of_ten(exponent) : mantissa * power_of_ten(exponent);
  *value = negative ? -v : v;
  return 1;
}

// Parses the set after "%[" into member; returns the format after its "]", or
// null when the set is not closed.
const char *parse_set(const char *p, bool member[256]) {
  bool invert = false;
  if (*p == '^') {
    invert = true;
    p++;
  }
  const char *first = p;
  if (!*p)
    return nullptr;
  const char *close = strchr(p + 1, ']');
  if (!close)
    return nullptr;
  memset(member, 0, 256 * sizeof(bool));
  for (const char *q = first; q < close; q++) {
    unsigned char lo = (unsigned char)*q;
    if (q[1] == '-' && q + 2 < close) { // a "-" first or last is itself
      unsigned char hi = (unsigned char)q[2];
      for (int c = lo; c <= hi; c++)
        member[c] = true;
      q += 2;
    } else {
      member[lo] = true;
    }
  }
  if (invert)
    for (int c = 0; c < 256; c++)
      member[c] = !member[c];
  return close + 1;
}

float to_float(long double v) {
  if (v > FLT_MAX)
    return INFINITY;
  if (v < -FLT_MAX)
    return -INFINITY;
  return (float)v;
}

double to_double(long double v) {
  if (v > DBL_MAX)
    return INFINITY;
  if (v < -DBL_MAX)
    return -INFINITY;
  return (double)v;
}

enum size_kind { size_int, size_short, size_long, size_long_long };

} // namespace

int stream_scanf(stream *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  scanner sc = {s, 0};
  int count = 0;
  // The end of the input where a conversion should begin.
#define INPUT_ENDED() \
  do {                \
    va_end(args);     \
    return count ? count : -1; \
  } while (0)
#define FINISH()  \
  do {            \
    va_end(args); \
    return count; \
  } while (0)

  for (const char *p = format; *p;) {
    unsigned char f = (unsigned char)*p;
    if (isspace(f)) {
      while (isspace((unsigned char)*p))
        p++;
      put_back(&sc, skip_space(&sc));
      continue;
    }
    if (f != '%' || p[1] == '%') {
      p += f == '%' ? 2 : 1;
      int c = next_byte(&sc);
      if (c != f) {
        put_back(&sc, c);
        va_end(args);
        return -1;
      }
      continue;
    }
    p++;
    bool store = true;
    if (*p == '*') {
      store = false;
      p++;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      if (width < INT_MAX / 10)
        width = width * 10 + (*p - '0');
      p++;
    }
    size_kind size = size_int;
    for (;; p++) {
      if (*p == 'h')
        size = size_short;
      else if (*p == 'l')
        size = size == size_long ? size_long_long : size_long;
      else if (*p == 'L' || *p == 'q')
        size = size_long_long;
      else
        break;
    }
    char conversion = *p;
    if (!conversion)
      FINISH();
    p++;
    field fl = {&sc, width > 0 ? width : INT_MAX};
    switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X': {
      int c = skip_space(&sc);
      if (c < 0)
        INPUT_ENDED();
      int base = conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
      uint32_t value;
      if (!scan_integer(&fl, c, base, &value))
        FINISH();
      if (store) {
        // Values are read as 32 bits; "l" and "ll" targets get all of their
        // bytes written (sign-extended for the signed conversions) instead of
        // only the low half.
        bool is_signed = conversion == 'd' || conversion == 'i';
        if (size == size_short)
          *va_arg(args, short *) = (short)(uint16_t)value;
        else if (size == size_long)
          *va_arg(args, long *) = is_signed ? (long)(int32_t)value : (long)value;
        else if (size == size_long_long)
          *va_arg(args, long long *) = is_signed ? (long long)(int32_t)value : (long long)value;
        else
          *va_arg(args, int *) = (int)value;
        count++;
      }
      break;
    }
    case 'f': {
      int c = skip_space(&sc);
      if (c < 0)
        INPUT_ENDED();
      long double value;
      if (!scan_float(&fl, c, &value))
        FINISH();
      if (store) {
        if (size == size_long)
          *va_arg(args, double *) = to_double(value);
        else if (size == size_long_long)
          *va_arg(args, long double *) = value;
        else
          *va_arg(args, float *) = to_float(value);
        count++;
      }
      break;
    }
    case 's': {
      int c = skip_space(&sc);
      if (c < 0)
        INPUT_ENDED();
      char *out = store ? va_arg(args, char *) : nullptr;
      int n = 0;
      while (c >= 0 && !isspace(c)) {
        if (out)
          out[n] = (char)c;
        n++;
        c = fl.accept();
      }
      put_back(&sc, c);
      if (out) {
        out[n] = 0;
        count++;
      }
      break;
    }
    case 'c': {
      int want = width > 0 ? width : 1;
      char *out = store ? va_arg(args, char *) : nullptr;
      int c = next_byte(&sc);
      if (c < 0)
        INPUT_ENDED();
      for (int i = 0; i < want; i++) {
        if (i > 0 && (c = next_byte(&sc)) < 0)
          FINISH();
        if (out)
          out[i] = (char)c;
      }
      if (out)
        count++;
      break;
    }
    case '[': {
      bool member[256];
      const char *after = parse_set(p, member);
      if (!after)
        FINISH();
      p = after;
      char *out = store ? va_arg(args, char *) : nullptr;
      int c = next_byte(&sc);
      if (c < 0)
        INPUT_ENDED();
      int n = 0;
      while (c >= 0 && member[c]) {
        if (out)
          out[n] = (char)c;
        n++;
        c = fl.accept();
      }
      put_back(&sc, c);
      if (n == 0)
        FINISH();
      if (out) {
        out[n] = 0;
        count++;
      }
      break;
    }
    case 'n':
      if (store) {
        if (size == size_short)
          *va_arg(args, short *) = (short)sc.consumed;
        else
          *va_arg(args, int *) = sc.consumed;
      }
      break;
    default:
      FINISH();
    }
  }
  FINISH();
#undef INPUT_ENDED
#undef FINISH
}
