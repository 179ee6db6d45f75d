// The console's commands: display toggles, camera keyframes, setup files,
// track information, file upload, demo naming and a few tuning values.
#pragma once

// Runs a console line: a command after "/" or "\", else a chat line. 1 when
// handled (the line goes into the history), 0 when it stays for editing.
int console_run_line(const char *line);

// "namedemo": the name the recording takes when it closes.
int console_namedemo(const char *text);
// "sendfile": a plain file name under "@outgoing/".
int console_sendfile(const char *text);
