// A captioned message for the player.
#pragma once

// Formats the text with printf rules (cut at 1023 characters), logs it and
// writes it to standard error; shows it in a dialog with an OK button only
// when there is a display and someone at the terminal to dismiss it.
void ravn_message_box(const char *caption, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
