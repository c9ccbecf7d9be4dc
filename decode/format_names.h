// The names of the header's codes, for tools that describe a texture
// (kestrane-info, the scan's list). The names are stable: scripts read them
// from JSON.
#pragma once

// "argb1555", "rgb565", "argb4444", "yuv422", "blank4", "index4", "index8";
// "unknown" for the other values.
const char* PixelFormatName(int pixelFormat);

// "twiddled" (1, and "twiddled-5", "twiddled-7" for its aliases),
// "twiddled-mips16", "twiddled-mips4", "twiddled-mips8", "vq", "vq-mips",
// "linear", "twiddled-rect" (13), "small-vq", "small-vq-mips"; "unknown"
// for the other values.
const char* DataFormatName(int dataFormat);
