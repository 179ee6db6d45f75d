// Named platform options, items of the form [name:value] in "RAVN_OPTIONS".
#pragma once

int ravn_option_bool(const char *name, int default_value);
int ravn_option_int(const char *name, int default_value);

// Drops the fetched options text so that the next lookup reads the
// environment again (tests only).
void ravn_options_reset();
