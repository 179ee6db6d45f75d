// The procedural textures of the bike table and the texture-choice lists
// (bike, wheel, riding-gear and helmet graphics, with their alternatives) and
// the default roost particle, in the archive "textures.saf"; and the bytes of
// ".seq" texture animations.
#pragma once
#include <string>
#include <vector>

#include "tools/datagen/archive_writer.h"

// Distinct bike texture stems of the bike table, in table order ("crf450", ...).
std::vector<std::string> bike_texture_stems();

std::vector<archive_member> texture_archive_members();
int write_texture_archive(const std::string &folder);

// A ".seq" animation: the header, the sequence, then the frames as made by
// seq_y7_frame and seq_png_frame.
std::string seq_bytes(int frame_ticks, bool loop, const std::vector<int> &sequence,
                      const std::vector<std::string> &frames);
std::string seq_y7_frame(const unsigned char *rgba, int w, int h);
std::string seq_png_frame(const std::string &name);
