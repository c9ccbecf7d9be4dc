// The implementation of Debian's stb_image_write.h (libstb-dev), alone in
// this file. Its configuration (no stdio) is set for the whole library in
// CMakeLists.txt, so that convert/png.cpp sees the same declarations. The
// header is included as a system header, which keeps its own warnings out
// of a -Werror build. Reading, where stb_image.h is used, is in
// convert/png_read_stb.cpp.

// zlib's deflate with the project's settings (convert/png.cpp) instead of
// stb's own compressor.
unsigned char* PngDeflate(unsigned char* data, int length, int* outLength, int stbQuality);
#define STBIW_ZLIB_COMPRESS PngDeflate

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
