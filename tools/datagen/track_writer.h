// Writers of the track folders' files, from the track designs.
#pragma once
#include <string>

#include "tools/datagen/track_design.h"

// "terrain.hf" with the heights after ':' (raw) or the header alone, and the
// 16-bit samples over its range (min and max are whole feet).
std::string terrain_hf_bytes(const track_terrain &t, bool raw, std::vector<uint16_t> *samples);
// A binary PPM of n x n RGB pixels.
std::string shading_ppm_bytes(const uint8_t *rgb, int n);
// The full-scale form of half-scale shading: each byte doubled, limited to 255.
std::string shading_full_ppm_bytes(const uint8_t *rgb, int n);
std::string tileinfo_text(const track_design &d);
// The 16-bit gray PNG of the samples, made through scratch (a file path).
std::string height_png_bytes(const std::vector<uint16_t> &samples, int n, const std::string &scratch);
std::string desc_text(const track_design &d);

// The track's folder in the data tree (root ends in "/"); 1 when all was written.
int write_track(const std::string &root, const track_design &d);
// Every generated track.
int write_tracks(const std::string &root);
