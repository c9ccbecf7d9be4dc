// Made pictures for the encoder's tests and benchmarks, and how close two
// pictures are. RGBA, 4 bytes a pixel, top row first; full-range colours
// come from the tests' model of the format (model::ExpandWord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A smooth opaque colour ramp across both axes.
std::vector<uint8_t> GradientPicture(int w, int h);
// A shaded disc with a hard edge, a half-transparent ring round it and
// see-through corners, on a background whose hidden colour is magenta.
std::vector<uint8_t> SpritePicture(int w, int h);
// Opaque random colours.
std::vector<uint8_t> NoisePicture(int w, int h, uint32_t seed);

// Pictures whose every colour an encoding (as model::ExpandWord) holds
// exactly, from a seed: every pixel its own random word; every 2 x 2 block
// one of `pool` random blocks (a codebook of that many codes holds it);
// every pixel one of `pool` random colours, the first see-through where the
// encoding has alpha, or all of them opaque.
std::vector<uint8_t> RandomWordsPicture(int w, int h, int encoding, uint32_t seed);
std::vector<uint8_t> PooledBlocksPicture(int w, int h, int encoding, int pool, uint32_t seed);
std::vector<uint8_t> PooledColoursPicture(int w, int h, int encoding, int pool, bool opaque,
                                          uint32_t seed);
// The words of an encoding at full range, one RGBA pixel each.
std::vector<uint8_t> ExpandWords(const std::vector<uint32_t>& words, int encoding);

// Peak signal-to-noise ratio in dB over red, green, blue and, when
// withAlpha, alpha; 99 for identical pictures.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha);
