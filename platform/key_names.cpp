/*
 * Maps key names to event codes and codes to display names, and keeps the program's interned
 * strings. Names come from a small table of special events, from the back end's names for the
 * keyboard layout and from a built-in table, tried in that order in both directions. Keys without
 * a name are written as a hexadecimal scan code, which the parser reads back. The layout's names
 * are fetched on first use and then kept.
 */
#include "platform/key_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/events.h"

// Interned texts: a sorted singly linked list, never freed.
struct intern_entry {
  intern_entry *next;
  char text[1];
};
static intern_entry *interned;

// Equal texts give the same pointer, which stays valid for the rest of the run. Null is returned
// only when memory runs out.
const char *ravn_string_intern(const char *text) {
  intern_entry **at = &interned;
  while (*at) {
    int c = strcmp((*at)->text, text);
    if (c == 0)
      return (*at)->text;
    // Entries ascend, so the first greater one shows that the text is absent. at then holds the
    // link to change: adding "B" between "A" and "C" stops at the link to "C". At the head that
    // link is interned itself, so no special case is needed.
    if (c > 0)
      break;
    at = &(*at)->next;
  }
  size_t n = strlen(text);
  // sizeof *e already includes one byte of text, which covers the terminator, so only n more are
  // needed.
  intern_entry *e = (intern_entry *)malloc(sizeof *e + n);
  if (!e)
    return nullptr;
  memcpy(e->text, text, n + 1);
  e->next = *at;
  *at = e;
  return e->text;
}

// Folds case and treats "_" and white space alike, so "page_up" matches "Page Up". The unsigned
// parameter matters, as isspace and tolower do not accept negative char values.
static int loose_char(unsigned char c) {
  if (c == '_' || isspace(c))
    return ' ';
  return tolower(c);
}

int ravn_compare_names_loose(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = loose_char((unsigned char)*a), cb = loose_char((unsigned char)*b);
    if (ca != cb)
      return ca < cb ? -1 : 1;
    // Testing one side is enough: the folded characters are equal here, and only the terminator
    // folds to 0.
    if (!*a)
      return 0;
  }
}

struct named_code {
  int code;
  const char *name;
};

static const named_code special_names[] = {
    {RAVN_CLOSE_REQUEST, "Close"},
    {RAVN_MOUSE_LEFT, "Mouse Left"},
    {RAVN_MOUSE_MIDDLE, "Mouse Middle"},
    {RAVN_MOUSE_RIGHT, "Mouse Right"},
};

// Scan codes and names of the keys the layout may not name.
static const named_code builtin_keys[] = {
    {0x01, "Esc"},         {0x0B, "0"},           {0x02, "1"},           {0x03, "2"},
    {0x04, "3"},           {0x05, "4"},           {0x06, "5"},           {0x07, "6"},
    {0x08, "7"},           {0x09, "8"},           {0x0A, "9"},           {0x1E, "A"},
    {0x30, "B"},           {0x2E, "C"},           {0x20, "D"},           {0x12, "E"},
    {0x21, "F"},           {0x22, "G"},           {0x23, "H"},           {0x17, "I"},
    {0x24, "J"},           {0x25, "K"},           {0x26, "L"},           {0x31, "M"},
    {0x32, "N"},           {0x18, "O"},           {0x19, "P"},           {0x10, "Q"},
    {0x13, "R"},           {0x1F, "S"},           {0x14, "T"},           {0x16, "U"},
    {0x2F, "V"},           {0x11, "W"},           {0x2D, "X"},           {0x15, "Y"},
    {0x2C, "Z"},           {0x0C, "-"},           {0x0D, "="},           {0x1A, "["},
    {0x1B, "]"},           {0x27, ";"},           {0x28, "'"},           {0x29, "`"},
    {0x2B, "\\"},          {0x33, ","},           {0x34, "."},           {0x35, "/"},
    {0x0E, "Backspace"},   {0x0F, "Tab"},         {0x1C, "Enter"},       {0x1D, "Left Ctrl"},
    {0x2A, "Left Shift"},  {0x36, "Right Shift"}, {0x39, "Space"},       {0x39, " "},
    {0x3A, "Caps Lock"},   {0x11D, "Right Ctrl"}, {0x152, "Insert"},     {0x153, "Delete"},
    {0x147, "Home"},       {0x14F, "End"},        {0x149, "Page Up"},    {0x151, "Page Down"},
    {0x148, "Up"},         {0x150, "Down"},       {0x14B, "Left"},       {0x14D, "Right"},
    {0x3B, "F1"},          {0x3C, "F2"},          {0x3D, "F3"},          {0x3E, "F4"},
    {0x3F, "F5"},          {0x40, "F6"},          {0x41, "F7"},          {0x42, "F8"},
    {0x43, "F9"},          {0x44, "F10"},         {0x57, "F11"},         {0x58, "F12"},
    {0x45, "Pause"},       {0x145, "Num Lock"},   {0x135, "Keypad /"},   {0x37, "Keypad *"},
    {0x4A, "Keypad -"},    {0x47, "Keypad 7"},    {0x48, "Keypad 8"},    {0x49, "Keypad 9"},
    {0x4E, "Keypad +"},    {0x4B, "Keypad 4"},    {0x4C, "Keypad 5"},    {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"},    {0x50, "Keypad 2"},    {0x51, "Keypad 3"},    {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"},    {0x53, "Keypad ."},
};

// Nine bits of scan code; extended keys have 0x100 added, so Right Ctrl is 0x11D.
static const int SCAN_CODES = 512;
static const char *layout_names[SCAN_CODES]; // interned; "" when the layout has none
static bool layout_read;

static void read_layout_names() {
  if (layout_read)
    return;
  layout_read = true;
  const ravn_backend *backend = ravn_backend_current();
  for (int scan = 0; scan < SCAN_CODES; scan++) {
    char name[256];
    const char *kept = nullptr;
    if (backend->key_name(scan, name, sizeof name))
      kept = ravn_string_intern(name);
    // An empty text stands both for a key the back end does not name and for a failed intern, so
    // later code can test the first character without a null check.
    layout_names[scan] = kept ? kept : "";
  }
}

int ravn_parse_key_name(int *code, const char *text) {
  read_layout_names();
  // The first pass wants exact matches in all three tables, the second allows loose ones. An exact
  // name in the last table therefore wins over a loose match in an earlier one.
  for (int loose = 0; loose < 2; loose++) {
    auto same = [&](const char *name) {
      return loose ? ravn_compare_names_loose(name, text) == 0 : strcmp(name, text) == 0;
    };
    for (const named_code &s : special_names)
      if (same(s.name)) {
        *code = s.code;
        return 1;
      }
    // If the layout gives two keys the same name, the lower scan code is chosen.
    for (int scan = 0; scan < SCAN_CODES; scan++)
      if (layout_names[scan][0] && same(layout_names[scan])) {
        *code = RAVN_KEY_BASE + scan;
        return 1;
      }
    for (const named_code &k : builtin_keys)
      if (same(k.name)) {
        *code = RAVN_KEY_BASE + k.code;
        return 1;
      }
  }
  unsigned scan;
  // Tried after all the names. "0x1e" gives scan code 0x1E and the event code 0x101E; 0x200 and
  // above are refused.
  if (sscanf(text, "0x%x", &scan) == 1 && scan < SCAN_CODES) {
    *code = RAVN_KEY_BASE + (int)scan;
    return 1;
  }
  return 0;
}

const char *ravn_key_display_name(int code) {
  // Special codes lie outside the key range, so they must be looked up before the range check
  // below.
  for (const named_code &s : special_names)
    if (s.code == code)
      return ravn_string_intern(s.name);
  if (code < RAVN_KEY_BASE || code >= RAVN_KEY_BASE + SCAN_CODES)
    return nullptr;
  int scan = code - RAVN_KEY_BASE;
  read_layout_names();
  if (layout_names[scan][0])
    return layout_names[scan];
  // The first row for a scan code decides, so 0x39 is shown as "Space" and not as a single blank.
  for (const named_code &k : builtin_keys)
    if (k.code == scan)
      return ravn_string_intern(k.name);
  char hex[16];
  // For example, event code 0x1070 becomes "0x70" if neither source names it.
  snprintf(hex, sizeof hex, "0x%x", scan);
  return ravn_string_intern(hex);
}

// Only makes the next use fetch the layout's names again; strings handed out earlier are interned
// and stay valid.
void ravn_key_names_reset() { layout_read = false; }
