// The implementations of Debian's stb_image_write.h and stb_image.h
// (libstb-dev), alone in this file. Their configuration (PNG only, no stdio,
// the dimension limit) is set for the whole library in CMakeLists.txt, so
// that convert/png.cpp sees the same declarations. The headers are included
// as system headers, which keeps their own warnings out of a -Werror build.

// zlib's deflate with the project's settings (convert/png.cpp) instead of
// stb's own compressor.
unsigned char* PngDeflate(unsigned char* data, int length, int* outLength, int stbQuality);
#define STBIW_ZLIB_COMPRESS PngDeflate

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
