// Entry point of the game.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/memory.h"
#include "core/message_ring.h"
#include "platform/log.h"

// The per-user home folder: $XDG_DATA_HOME/Quorvel/, else ~/.local/share/Quorvel/.
static std::string home_folder() {
  const char *xdg = getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && xdg[0] == '/')
    base = xdg;
  else if (const char *home = getenv("HOME"))
    base = std::string(home) + "/.local/share";
  else
    return "";
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  return base + "/Quorvel/";
}

static bool make_folders(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    }
  }
  return true;
}

int main() {
  install_out_of_memory_handler();
  std::string home = home_folder();
  if (!home.empty() && make_folders(home))
    ravn_log_start((home + "lastlog.txt").c_str());
  message_ring_clear();
  console_print("Quorvel starting");
  console_print("Nothing more to do yet: shutting down");
  ravn_log(nullptr);
  return 0;
}
