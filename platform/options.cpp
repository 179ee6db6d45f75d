/*
 * Looks up named settings in an environment text that is read once and then kept, so later changes
 * to the environment go unseen until a reset. Both typed lookups search through option_value and
 * fall back on the caller's default, logging a value they can't read.
 */
#include "platform/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/log.h"

static std::string options_text;
static bool options_fetched;

// The text right after the first "[name:" item, or null when there is none.
static const char *option_value(const char *name) {
  if (!options_fetched) {
    const char *env = getenv("RAVN_OPTIONS");
    options_text = env ? env : "";
    options_fetched = true;
  }
  char pattern[64];
  // The cut at 60 characters makes the longest pattern 62 plus its terminator, which fits the 64
  // bytes.
  snprintf(pattern, sizeof pattern, "[%.60s:", name);
  const char *hit = strstr(options_text.c_str(), pattern);
  return hit ? hit + strlen(pattern) : nullptr;
}

int ravn_option_bool(const char *name, int default_value) {
  const char *value = option_value(name);
  if (!value)
    return default_value;
  // Matching the "]" too keeps a longer word such as "yesterday" from counting as yes.
  if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3))
    return 1;
  if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4))
    return 0;
  ravn_log("unrecognized setting for %s\n", name);
  return default_value;
}

int ravn_option_int(const char *name, int default_value) {
  const char *value = option_value(name);
  if (!value)
    return default_value;
  char *end;
  long v = strtol(value, &end, 10);
  if (end == value) {
    ravn_log("unrecognized setting for %s\n", name);
    return default_value;
  }
  // long can be wider than int, so 3000000000 becomes 2147483647.
  if (v > 2147483647L)
    v = 2147483647L;
  if (v < -2147483647L - 1)
    v = -2147483647L - 1;
  return (int)v;
}

void ravn_options_reset() {
  options_text.clear();
  options_fetched = false;
}
