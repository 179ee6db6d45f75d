// Start-up of the home folder: folders, the log, and the game-data check.
#pragma once
#include <cstdint>

// Creates the home folder, starts the log there and checks the game data: 1
// when some search folder's "zzzz.saf" has, over its first MiB, the digest
// spelt by expected_digest (40 hexadecimal digits, a setting of the build).
int home_folder_setup(const char *expected_digest);

// RIPEMD-160 of the first MiB of the file (all of it when shorter); 0 when it
// cannot be read.
int game_data_digest(const char *path, uint8_t digest[20]);

// Shows the home folder in the desktop's file browser.
void home_folder_open();
