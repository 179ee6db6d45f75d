// The bytes of image files the game reads: PPM, PGM, the predicted Y6/Y7
// images and PNG. Pixels are rows top to bottom, one byte per channel.
#pragma once
#include <string>

// "P6" (raw) or "P3" (text) with maximum 255.
std::string ppm_bytes(const unsigned char *rgb, int w, int h, bool raw = true);
// "P5" (raw) or "P2" (text) with maximum 255.
std::string pgm_bytes(const unsigned char *gray, int w, int h, bool raw = true);
// "Y6" from 3 channels, "Y7" from 4.
std::string predicted_bytes(const unsigned char *pixels, int w, int h, int channels);
// 1 to 4 channels, with the text in a text chunk when not null; empty when
// the image cannot be encoded.
std::string png_bytes(const unsigned char *pixels, int w, int h, int channels, const char *text = nullptr);
