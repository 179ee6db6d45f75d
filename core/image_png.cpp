// libpng reports errors by a jump back to the context saved with setjmp, so
// the functions here that save one keep their state in heap records and hold
// no objects with destructors.
#include "core/image_png.h"

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>

#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "platform/log.h"

namespace {

struct png_job {
  const char *name;
  stream *s;
  png_structp png;
  png_infop info, end_info;
  png_bytep *rows;
  unsigned char *pixels;
  char *text;
  size_t text_length;
  // Writing into memory.
  unsigned char *bytes;
  size_t size, capacity;
};

png_job *job_new(const char *name) {
  png_job *job = (png_job *)xmalloc(sizeof(png_job));
  memset(job, 0, sizeof *job);
  job->name = name;
  return job;
}

void job_free_read(png_job *job) {
  if (job->png)
    png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, job->end_info ? &job->end_info : nullptr);
  stream_delete(job->s);
  free(job->rows);
  free(job->pixels);
  free(job->text);
  free(job->bytes);
  free(job);
}

void job_free_write(png_job *job) {
  if (job->png)
    png_destroy_write_struct(&job->png, job->info ? &job->info : nullptr);
  stream_delete(job->s);
  free(job->rows);
  free(job->bytes);
  free(job);
}

void png_log_error(png_structp png, png_const_charp message) {
  png_job *job = (png_job *)png_get_error_ptr(png);
  ravn_log("PNG error in '%.900s': %s\n", job->name, message);
  png_longjmp(png, 1);
}

void png_log_warning(png_structp png, png_const_charp message) {
  png_job *job = (png_job *)png_get_error_ptr(png);
  ravn_log("PNG warning in '%.900s': %s\n", job->name, message);
}

void png_stream_read(png_structp png, png_bytep data, size_t n) {
  stream *s = ((png_job *)png_get_io_ptr(png))->s;
  if (n > INT_MAX || stream_read(s, data, (int)n) != (int)n)
    png_error(png, "file cut short");
}

void png_stream_write(png_structp png, png_bytep data, size_t n) {
  stream *s = ((png_job *)png_get_io_ptr(png))->s;
  if (n > INT_MAX || stream_write(s, data, (int)n) != (int)n)
    png_error(png, "write failed");
}

void png_stream_flush(png_structp png) { stream_flush(((png_job *)png_get_io_ptr(png))->s); }

void png_memory_write(png_structp png, png_bytep data, size_t n) {
  png_job *job = (png_job *)png_get_io_ptr(png);
  if (job->size + n > job->capacity) {
    job->capacity = (job->size + n) * 2;
    job->bytes = (unsigned char *)xrealloc(job->bytes, job->capacity);
  }
  memcpy(job->bytes + job->size, data, n);
  job->size += n;
}

void png_memory_flush(png_structp) {}

// The info text is a few tags; more than this is not an info text.
const size_t info_text_max = 64 * 1024;

void append_text(png_job *job, const char *text, size_t n) {
  if (job->text_length + n > info_text_max)
    n = job->text_length < info_text_max ? info_text_max - job->text_length : 0;
  if (!n)
    return;
  job->text = (char *)xrealloc(job->text, job->text_length + n + 1);
  memcpy(job->text + job->text_length, text, n);
  job->text_length += n;
  job->text[job->text_length] = 0;
}

void append_chunk_texts(png_job *job, png_infop info) {
  png_textp texts;
  int count = 0;
  if (png_get_text(job->png, info, &texts, &count) > 0)
    for (int i = 0; i < count; i++)
      if (texts[i].text)
        append_text(job, texts[i].text, strlen(texts[i].text));
}

void append_side_file(png_job *job) {
  size_t n = strlen(job->name);
  char *side = (char *)xmalloc(n + 6);
  memcpy(side, job->name, n);
  memcpy(side + n, ".info", 6);
  stream *s = stream_new(side, "rb");
  free(side);
  if (!s)
    return;
  char block[4096];
  for (int got; job->text_length < info_text_max && (got = stream_read(s, block, sizeof block)) > 0;)
    append_text(job, block, got);
  stream_delete(s);
}

// Beyond the info text's 64 KiB a chunk holds nothing the game reads; the
// largest one it needs is a palette or transparency table (under 1 KiB).
const png_alloc_size_t png_chunk_max_bytes = (png_alloc_size_t)1 << 20;
// Text and unknown chunks kept per image.
const png_uint_32 png_chunk_max_count = 256;

// The chunk limit above is only a warning for chunks libpng reads into
// memory (a text chunk is still allocated whole), so its allocator refuses
// any single block beyond what a row or a kept chunk can need. libpng turns
// a refusal into one of its own errors, never the fatal path.
const png_alloc_size_t png_block_max_bytes = (png_alloc_size_t)8 << 20;

png_voidp png_limited_malloc(png_structp, png_alloc_size_t size) {
  return size <= png_block_max_bytes ? malloc(size) : nullptr;
}

void png_plain_free(png_structp, png_voidp block) { free(block); }

// Opens the name, checks the signature and sets up libpng reading from it.
png_job *open_for_reading(const char *name) {
  png_job *job = job_new(name);
  job->s = stream_new(name, "rb");
  unsigned char signature[8];
  if (!job->s || stream_read(job->s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    job_free_read(job);
    return nullptr;
  }
  job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, png_log_error, png_log_warning, job,
                                      png_limited_malloc, png_plain_free);
  if (job->png) {
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
  }
  if (!job->png || !job->info || !job->end_info) {
    job_free_read(job);
    return nullptr;
  }
  png_set_read_fn(job->png, job, png_stream_read);
  png_set_sig_bytes(job->png, 8);
  png_set_user_limits(job->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
  // A chunk's length is only a claim: without these, libpng allocates what a
  // text chunk claims before it finds the file's end.
  png_set_chunk_malloc_max(job->png, png_chunk_max_bytes);
  png_set_chunk_cache_max(job->png, png_chunk_max_count);
  return job;
}

// Row pointers into the job's pixels, stride bytes apart (top to bottom).
void set_rows(png_job *job, int h, size_t stride) {
  job->rows = (png_bytep *)xmalloc(sizeof(png_bytep) * h);
  for (int y = 0; y < h; y++)
    job->rows[y] = job->pixels + (size_t)y * stride;
}

bool little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

} // namespace

int image_read_png(const char *name, unsigned char **pixels_out, int *w_out, int *h_out, int *channels_out,
                   char **text_out) {
  png_job *job = open_for_reading(name);
  if (!job)
    return 0;
  if (setjmp(png_jmpbuf(job->png))) {
    job_free_read(job);
    return 0;
  }
  png_structp png = job->png;
  png_read_info(png, job->info);
  int w = (int)png_get_image_width(png, job->info), h = (int)png_get_image_height(png, job->info);
  int colour = png_get_color_type(png, job->info), depth = png_get_bit_depth(png, job->info);
  bool transparency = png_get_valid(png, job->info, PNG_INFO_tRNS) != 0;
  int channels = (colour & PNG_COLOR_MASK_ALPHA) || transparency ? 4 : 3;
  if (colour == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (transparency)
    png_set_tRNS_to_alpha(png);
  if (depth == 16)
    png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  if (!image_size_ok(w, h, channels) || png_get_rowbytes(png, job->info) != (size_t)w * channels)
    png_error(png, "image size refused");
  append_chunk_texts(job, job->info);
  // Room for a whole chain of the image; custom levels are copied out of it.
  job->pixels = mip_chain_new(w, h, channels);
  set_rows(job, h, (size_t)w * channels);
  png_read_image(png, job->rows);
  png_read_end(png, job->end_info);
  append_chunk_texts(job, job->end_info);
  append_side_file(job);

  const char *text = job->text ? job->text : "";
  int flags = strstr(text, "[mip_max_alpha]") ? MIP_MAX_ALPHA : 0;
  unsigned char *chain = job->pixels;
  if (strstr(text, "[mip_custom]")) {
    unsigned char *custom = nullptr;
    if ((2 * h) % 3 != 0) {
      console_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
    } else if (!(custom = mip_chain_from_custom(job->pixels, w, h, channels))) {
      console_printf("Warning: Custom MIP levels outside the image in '%.950s'", name);
    }
    if (custom) {
      chain = custom;
      h = 2 * h / 3;
    }
  }
  if (chain == job->pixels)
    image_build_mips(chain, w, h, channels, flags);
  else
    free(job->pixels);
  job->pixels = nullptr;
  *pixels_out = chain;
  *w_out = w;
  *h_out = h;
  if (channels_out)
    *channels_out = channels;
  if (text_out) {
    *text_out = job->text;
    job->text = nullptr;
  }
  job_free_read(job);
  return 1;
}

int image_read_png_gray16(const char *name, uint16_t **samples, int *w_out, int *h_out) {
  png_job *job = open_for_reading(name);
  if (!job)
    return 0;
  if (setjmp(png_jmpbuf(job->png))) {
    job_free_read(job);
    return 0;
  }
  png_structp png = job->png;
  png_read_info(png, job->info);
  int w = (int)png_get_image_width(png, job->info), h = (int)png_get_image_height(png, job->info);
  int colour = png_get_color_type(png, job->info), depth = png_get_bit_depth(png, job->info);
  if (colour == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16 && little_endian())
    png_set_swap(png);
  // A palette with a transparency chunk expands to RGBA: its alpha goes too.
  bool palette_alpha = colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, job->info, PNG_INFO_tRNS);
  if ((colour & PNG_COLOR_MASK_ALPHA) || palette_alpha)
    png_set_strip_alpha(png);
  if (colour & PNG_COLOR_MASK_COLOR)
    png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, -1, -1);
  png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  size_t stride = (size_t)w * 2;
  if (!image_size_ok(w, h, 2) || png_get_rowbytes(png, job->info) > stride)
    png_error(png, "image size refused");
  bool wide = png_get_bit_depth(png, job->info) == 16;
  job->pixels = (unsigned char *)xmalloc(stride * h);
  set_rows(job, h, stride);
  png_read_image(png, job->rows);
  png_read_end(png, job->end_info);
  if (!wide)
    for (int y = 0; y < h; y++) {
      unsigned char *row = job->rows[y];
      for (int x = w - 1; x >= 0; x--) {
        uint16_t v = (uint16_t)(row[x] * 257);
        memcpy(row + 2 * x, &v, 2);
      }
    }
  *samples = (uint16_t *)job->pixels;
  job->pixels = nullptr;
  *w_out = w;
  *h_out = h;
  job_free_read(job);
  return 1;
}

namespace {

struct png_picture {
  const unsigned char *pixels;
  int w, h, channels, depth; // depth 8, or 16 for one channel in machine order
  bool bottom_up;
  const char *text;
};

// Writes the picture through the job's write function; 1 when libpng is done.
int write_picture(png_job *job, const png_picture *p, png_rw_ptr write_fn, png_flush_ptr flush_fn) {
  static const int colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
  job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, png_log_error, png_log_warning);
  if (job->png)
    job->info = png_create_info_struct(job->png);
  if (!job->png || !job->info)
    return 0;
  if (setjmp(png_jmpbuf(job->png)))
    return 0;
  png_structp png = job->png;
  png_set_write_fn(png, job, write_fn, flush_fn);
  png_set_IHDR(png, job->info, p->w, p->h, p->depth, colour_types[p->channels], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p->text) {
    png_text chunk;
    memset(&chunk, 0, sizeof chunk);
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = (png_charp) "Comment";
    chunk.text = (png_charp)p->text;
    chunk.text_length = strlen(p->text);
    png_set_text(png, job->info, &chunk, 1);
  }
  png_write_info(png, job->info);
  if (p->depth == 16 && little_endian())
    png_set_swap(png);
  size_t stride = (size_t)p->w * p->channels * (p->depth / 8);
  // libpng copies each row before it transforms it, so the caller's pixels stay as they are.
  job->rows = (png_bytep *)xmalloc(sizeof(png_bytep) * p->h);
  for (int y = 0; y < p->h; y++)
    job->rows[y] = (png_bytep)p->pixels + (size_t)(p->bottom_up ? p->h - 1 - y : y) * stride;
  png_write_image(png, job->rows);
  png_write_end(png, job->info);
  return 1;
}

bool picture_size_ok(const png_picture *p) { return image_size_ok(p->w, p->h, p->channels * (p->depth / 8)); }

// Into the caller's stream, which stays open.
int write_stream(stream *s, const char *name, const png_picture *p) {
  if (!s || !picture_size_ok(p))
    return 0;
  png_job *job = job_new(name);
  job->s = s;
  int ok = write_picture(job, p, png_stream_write, png_stream_flush);
  job->s = nullptr;
  job_free_write(job);
  return ok;
}

int write_file(const char *name, const png_picture *p) {
  // A picture that cannot be written leaves no file behind.
  if (!picture_size_ok(p))
    return 0;
  stream *s = stream_new(name, "wb");
  int ok = write_stream(s, name, p);
  // What the stream library still holds must reach the file too.
  if (ok && (fflush(s->file) != 0 || ferror(s->file))) {
    ravn_log("PNG error in '%.900s': write failed\n", name);
    ok = 0;
  }
  stream_delete(s);
  return ok;
}

} // namespace

int image_write_png_gray16(const char *name, const uint16_t *samples, int w, int h) {
  png_picture p = {(const unsigned char *)samples, w, h, 1, 16, false, nullptr};
  return write_file(name, &p);
}

int image_write_png_gray16_stream(stream *s, const char *name, const uint16_t *samples, int w, int h) {
  png_picture p = {(const unsigned char *)samples, w, h, 1, 16, false, nullptr};
  return write_stream(s, name, &p);
}

int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h) {
  png_picture p = {pixels, w, h, 3, 8, true, nullptr};
  return write_file(name, &p);
}

int image_encode_png(const unsigned char *pixels, int w, int h, int channels, const char *text,
                     unsigned char **bytes, size_t *size) {
  if (channels < 1 || channels > 4 || !image_size_ok(w, h, channels))
    return 0;
  png_picture p = {pixels, w, h, channels, 8, false, text};
  png_job *job = job_new("memory");
  int ok = write_picture(job, &p, png_memory_write, png_memory_flush);
  if (ok) {
    *bytes = job->bytes;
    *size = job->size;
    job->bytes = nullptr;
  }
  job_free_write(job);
  return ok;
}

int image_png_size(const char *name, int *w, int *h) {
  stream *s = stream_new(name, "rb");
  if (!s)
    return 0;
  // The signature, then the header chunk's length and type, width and height.
  unsigned char head[24];
  int ok = stream_read(s, head, sizeof head) == (int)sizeof head && png_sig_cmp(head, 0, 8) == 0 &&
           memcmp(head + 12, "IHDR", 4) == 0;
  stream_delete(s);
  if (!ok)
    return 0;
  *w = (int)(png_get_uint_32(head + 16) & 0x7fffffff);
  *h = (int)(png_get_uint_32(head + 20) & 0x7fffffff);
  return 1;
}
