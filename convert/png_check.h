// The check stb_image's PNG reader is put behind in the Windows build
// (convert/png_read_stb.cpp). stb_image is not written for untrusted
// files: it checks no CRC, reads a CgBI file's data as raw deflate and
// grows its buffers to whatever that data unpacks to. So it is never given
// the file itself, only bytes this check has judged and written out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/png_read.h"

// Walks every chunk of the PNG at data (size bytes, signature included,
// IHDR already read into `header`): each inside the data, its type four
// letters, its CRC right, in the order the format requires (IHDR; PLTE
// and tRNS before the image data; the IDAT chunks in one run; IEND), no
// critical chunk besides those four, IHDR's fields a combination the
// format defines, and the image data one zlib stream that unpacks to
// exactly the bytes the stated picture's rows hold.
//
// On ImageOk, *checked holds *checkedSize bytes taken with malloc, the
// caller's to free(): the signature, IHDR, PLTE (filled out to 256
// entries of opaque black, so that no index reads an entry the file did
// not set), tRNS, every IDAT that holds data, and IEND, byte for byte with
// their CRCs. Every other chunk is left out, and so are IDAT chunks after
// the one where the stream ends, which no reader unpacks. On any other result
// *checked is null.
ImageResult CheckPng(const uint8_t* data, size_t size, const PngHeader& header, uint8_t** checked,
                     size_t* checkedSize);
