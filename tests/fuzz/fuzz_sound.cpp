// The engine-sound files (QV_FUZZ_FORMAT): 1 a ".braap" description, 2 a
// "SOUNDTABLE" file, 3 a raw sample file. A description is then played for
// a second, the engine sweeping its speed and load. The generated sound files are
// in the data folder, so tables and descriptions find what they name.
#include <cstdlib>

#include "core/stream.h"
#include "fuzz_support.h"
#include "render/engine_sound.h"
#include "render/engine_synth.h"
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
    static engine_sound es;
    engine_sound_load(&es, nullptr, nullptr);
    engine_sound_apply_description(&es, in, input_name);
    for (int done = 0, call = 0; done < (int)SYNTH_RATE; call++) {
      engine_synth_input synth = {1000.0f + 1500.0f * (float)call, (float)call - 2.5f,
                                  (es.write_index + SYNTH_MAX_CALL - SYNTH_LEAD) % ENGINE_RING};
      done += engine_synth_run(&es, &synth).count;
    }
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
