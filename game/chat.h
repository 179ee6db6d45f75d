// Chat lines from the console: at most one every 2 s.
#pragma once

constexpr double CHAT_INTERVAL = 2; // s of the game clock between two lines

// 0 when refused for coming too soon (the line stays), else 1.
int chat_send_line(const char *line);
// Forgets the last line's time (tests).
void chat_reset();
