// The engine sounds of the bike classes, in the archive "sounds.saf": each
// class's default description, its sound table and the grains of the table,
// synthesised combustion pulses; and one bike's own description.
#pragma once
#include <string>
#include <vector>

#include "tools/datagen/archive_writer.h"

// What a class sounds like: its default description names it.
struct engine_sound_class {
  const char *class_name; // as in the bike table
  bool two_stroke;
};
extern const engine_sound_class engine_sound_classes[5];

enum { SOUND_GRAINS_PER_CELL = 4, SOUND_GRAIN_MAX = 4096, SOUND_TABLE_ROWS = 4, SOUND_TABLE_COLUMNS = 2 };

// The class's torque range (closed throttle at its lowest, open at its
// highest) and top rpm over the bike table's rows of the class.
void class_torque_range(const char *class_name, float *low, float *high, float *top_rpm);

// Raw s16le bytes of the grains of one cell: several varied combustion
// pulses, each as long as a firing period at rpm (at most SOUND_GRAIN_MAX).
std::string engine_grain_bytes(bool two_stroke, float rpm, float load, int variant_seed);

// The stem whose bike has a description of its own.
extern const char own_description_stem[];

std::vector<archive_member> sound_archive_members();
int write_sound_archive(const std::string &folder);
