// What every fuzz target shares: a data folder of its own that the game's
// file layer searches, the fatal out-of-memory path turned into a crash, and
// the seeds each target writes for itself.
//
// A target defines fuzz_init (fixed files it needs), fuzz_seeds (its starting
// corpus, made with the data generator's writers) and fuzz_one (one input).
// Run with QV_FUZZ_SEEDS=<folder> set, a target writes its seeds there and
// exits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using fuzz_seed_list = std::vector<std::pair<std::string, std::string>>; // file name, bytes

void fuzz_init();
void fuzz_seeds(fuzz_seed_list &seeds);
void fuzz_one(const uint8_t *data, size_t size);

// The data folder ("QV_HOME", ends in "/"); the home folder is a second,
// empty one beside it.
const std::string &fuzz_data_folder();
// Writes bytes to a file under the data folder, making its folders.
void fuzz_put(const std::string &name, const void *bytes, size_t size);
void fuzz_put(const std::string &name, const std::string &bytes);
void fuzz_remove(const std::string &name);
// The bytes of a file under the data folder ("" when missing).
std::string fuzz_get(const std::string &name);

// The input as lines of text: its bytes up to the first zero, split at
// each newline (which the lines do not keep).
std::vector<std::string> fuzz_lines(const uint8_t *data, size_t size);

// Gzip bytes of data with the header fields the flag byte names (2 header
// check, 4 extra field, 8 name, 16 comment), through zlib's raw deflate.
std::string fuzz_gzip(const std::string &data, int flags = 0);

// A small w x h image of the given channels with every pixel different.
std::vector<unsigned char> fuzz_pixels(int w, int h, int channels);
