#include "core/home_folder.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_index.h"
#include "core/ripemd160.h"
#include "platform/log.h"

extern char **environ;

int game_data_digest(const char *path, uint8_t digest[20]) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return 0;
  }
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  unsigned char block[256];
  for (long total = 0; total < 1048576;) {
    size_t got = fread(block, 1, sizeof block, f);
    if (got == 0)
      break;
    ripemd160_update(&ctx, block, got);
    total += (long)got;
  }
  fclose(f);
  ripemd160_final(&ctx);
  memcpy(digest, ctx.digest, 20);
  return 1;
}

int home_folder_setup(const char *expected_digest) {
  const char *home = home_folder();
  if (home && strlen(home) < 1024)
    make_folders_for(home);
  char path[1024];
  // A name that does not fit is not cut into another one: then no log.
  if (home && (size_t)snprintf(path, sizeof path, "%slastlog.txt", home) < sizeof path)
    ravn_log_start(path);
  for (int i = 0; const char *folder = search_path_folder(i); i++) {
    uint8_t digest[20];
    if ((size_t)snprintf(path, sizeof path, "%szzzz.saf", folder) >= sizeof path)
      continue;
    if (game_data_digest(path, digest) && digest_matches_hex(expected_digest, digest))
      return 1;
  }
  return 0;
}

static pid_t browser_pid;

void home_folder_open() {
  const char *home = home_folder();
  if (!home)
    return;
  make_folders_for(home);
  char folder[4096];
  if ((size_t)snprintf(folder, sizeof folder, "%s", home) >= sizeof folder)
    return;
  size_t n = strlen(folder);
  while (n > 1 && folder[n - 1] == '/')
    folder[--n] = 0;
  // Collect the one started before, if it is done; it never blocks the game.
  if (browser_pid > 0 && waitpid(browser_pid, nullptr, WNOHANG) != 0)
    browser_pid = 0;
  // The path is one argument, never a shell's to read; standard output may
  // carry the video stream, so the opener's chatter goes nowhere.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char opener[] = "xdg-open";
  char *argv[] = {opener, folder, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, opener, &actions, nullptr, argv, environ) == 0)
    browser_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
}
