// The loaded track as a POV-Ray scene description ("track.pov" in the track
// folder): one mesh per statue model, a union of the statues, a union of the
// billboards and the ground as a height field over "terrain.png". The file
// declares objects only; a scene that includes it brings the camera, the
// lights and the billboard macros.
#pragma once
#include <string>

struct stream;

// A file name as an identifier: from its last "/" (a leading "@" skipped) to
// before its last ".", every character but an ASCII letter or digit as "_",
// and "_" first when it would start with a digit.
std::string pov_identifier(const char *name);
void pov_write_identifier(stream *s, const char *name);

// Writes "track.pov" through a temporary file and a rename; 0, with a status
// line, when it could not be written.
int export_track_pov();
