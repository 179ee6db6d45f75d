// The engine-sound files (QV_FUZZ_FORMAT): 1 a ".braap" description, 2 a
// "SOUNDTABLE" file, 3 a raw sample file. The generated sound files are
// in the data folder, so tables and descriptions find what they name.
#include <cstdlib>

#include "core/stream.h"
#include "fuzz_support.h"
#include "render/engine_sound.h"
#include "render/sound_table.h"
#include "tools/datagen/sound_data.h"

static const char input_name[] = "@sounds/fuzz.input";

void fuzz_init() {
  engine_sound_init();
  for (const archive_member &m : sound_archive_members())
    fuzz_put(m.name, m.data);
  fuzz_put("sounds/fuzz.input", "");
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  for (const archive_member &m : sound_archive_members()) {
    size_t dot = m.name.rfind('.');
    std::string kind = dot == std::string::npos ? "" : m.name.substr(dot);
    if ((QV_FUZZ_FORMAT == 1 && kind == ".braap") || (QV_FUZZ_FORMAT == 2 && kind == ".table") ||
        (QV_FUZZ_FORMAT == 3 && kind == ".raw" && seeds.size() < 4)) {
      std::string name = m.name.substr(m.name.rfind('/') + 1);
      seeds.push_back({name, m.data});
    }
  }
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("sounds/fuzz.input", data, size);
  stream *in = stream_new(input_name, "rb");
  if (!in)
    return;
  if (QV_FUZZ_FORMAT == 1) {
    engine_sound_preset preset = *engine_sound_builtin_preset(PRESET_FOUR_STROKE);
    engine_sound_read_description(&preset, in, input_name);
  } else if (QV_FUZZ_FORMAT == 2) {
    if (sound_table *t = sound_table_read(in, input_name))
      sound_table_free(t);
  } else {
    int count = 0;
    free(sound_samples_read(in, &count, SOUND_SAMPLE_MAX));
  }
  stream_delete(in);
  sound_tables_free();
}
