// A captioned message for the player.
#pragma once

// Logs the message and writes it to standard error; shows it in a dialog
// only when there is a display and someone at the terminal to dismiss it.
void ravn_message_box(const char *caption, const char *text);
