// The keys of the header's codes, for tools that describe a texture
// (kestrane-info, the scan's list): short, stable words that scripts read
// from JSON. The names in messages, in plain words, are decode/format.h's
// PixelFormatName and DataFormatName.
#pragma once

// "argb1555", "rgb565", "argb4444", "yuv422", "bump-map", "index4", "index8";
// "unknown" for the other values.
const char* PixelFormatKey(int pixelFormat);

// "twiddled" (1, and "twiddled-5", "twiddled-7" for its aliases),
// "twiddled-mips16", "twiddled-mips4", "twiddled-mips8", "vq", "vq-mips",
// "linear", "stride" (11), "twiddled-rect" (13), "small-vq", "small-vq-mips"; "unknown"
// for the other values.
const char* DataFormatKey(int dataFormat);
