// PNG through Debian's libpng: every chunk's CRC checked, every limit set
// before anything is read, ancillary chunks skipped unread, benign errors
// taken as errors. libpng unwinds its errors with longjmp, so the functions
// that call it keep nothing that needs a destructor.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "convert/png_read.h"

namespace {

struct Source {
    const uint8_t* data;  // the first `size` bytes, or all of them without `rest`
    size_t size;
    size_t at;
    uint8_t* rgba;  // the pixels once taken, freed on failure
    bool endsEarly, noMemory;
    const ImageStream* rest = nullptr;  // the bytes past `size`, in order
    uint64_t restLeft = 0;
};

Source* SourceOf(png_structp png) { return static_cast<Source*>(png_get_io_ptr(png)); }

void EndsEarly(png_structp png, Source* s) {
    s->endsEarly = true;
    png_error(png, "the file ends early");
}

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    Source* s = SourceOf(png);
    const size_t held = std::min(length, s->size - s->at);
    if (held < length && (s->rest == nullptr || length - held > s->restLeft)) EndsEarly(png, s);
    std::memcpy(out, s->data + s->at, held);
    s->at += held;
    if (held == length) return;
    if (!s->rest->next(s->rest->context, out + held, length - held)) EndsEarly(png, s);
    s->restLeft -= length - held;
}

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) static_cast<Source*>(png_get_mem_ptr(png))->noMemory = true;
    return p;
}

void Free(png_structp, png_voidp p) { std::free(p); }

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings go nowhere: a refusal is one line, and a warning is not one.
void Ignore(png_structp, png_const_charp) {}

// The ancillary chunks libpng knows; none changes the pixels read here
// (gamma and colour profiles are not applied), so all are skipped as
// unknown ones are, their CRC checked but nothing kept or unpacked.
const png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                            "sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

void SetLimits(png_structp png) {
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_set_chunk_cache_max(png, 1);
    // Only PLTE and tRNS are kept, in buffers of their own; the chunks
    // skipped are read through a small window, so no chunk length, up to
    // the format's own limit, reaches an allocation.
    png_set_chunk_malloc_max(png, PNG_UINT_31_MAX);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
}

// Any kind and depth into 8-bit RGBA: palettes and tRNS expanded, grey
// below 8 bits scaled to the full range, 16-bit samples keep their high
// byte, alpha 255 where the picture has none; interlaced rows combined.
// Returns the passes to read (7 when interlaced, else 1).
int SetTransforms(png_structp png) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return png_set_interlace_handling(png);
}

ImageResult FailureOf(png_structp png, const Source& s) {
    if (s.noMemory) return ImageNoMemory;
    if (s.endsEarly) return ImageEndsEarly;
    const uint32_t chunk = png_get_io_chunk_type(png);
    if (IsCriticalChunk(chunk) && !IsKnownCriticalChunk(chunk)) return ImageUnknownChunk;
    return ImageDamaged;
}

// Each pass of every row straight into the picture: interlaced rows are
// combined there, so no second copy of the image is taken.
void ReadRows(png_structp png, const PngHeader& h, int passes, uint8_t* rgba) {
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h.height; ++y)
            png_read_row(png, rgba + size_t(y) * h.width * 4, nullptr);
}

ImageResult Decode(png_structp png, png_infop info, const PngHeader& h, Source* s) {
    if (setjmp(png_jmpbuf(png))) return FailureOf(png, *s);
    png_set_read_fn(png, s, ReadFromMemory);
    SetLimits(png);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != h.width || png_get_image_height(png, info) != h.height)
        png_error(png, "IHDR read twice differs");
    const int passes = SetTransforms(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(h.width) * 4) png_error(png, "not RGBA after all");
    s->rgba = static_cast<uint8_t*>(std::malloc(size_t(h.width) * h.height * 4));
    if (s->rgba == nullptr) {
        s->noMemory = true;
        png_error(png, "no memory for the pixels");
    }
    ReadRows(png, h, passes, s->rgba);
    png_read_end(png, info);  // the rest up to IEND, CRCs and all
    return ImageOk;
}

}  // namespace

namespace {

ImageResult ReadFrom(Source* source, const PngHeader& header, RgbaImage* out) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, source, Fail, Ignore, source,
                                               Allocate, Free);
    if (png == nullptr) return ImageNoMemory;
    png_infop info = png_create_info_struct(png);
    const ImageResult result = info == nullptr ? ImageNoMemory : Decode(png, info, header, source);
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != ImageOk) {
        std::free(source->rgba);
        return result;
    }
    *out = {int(header.width), int(header.height), 0, source->rgba};
    return ImageOk;
}

}  // namespace

ImageResult ReadPngPixels(const uint8_t* data, size_t size, const PngHeader& header, RgbaImage* out) {
    Source source = {data, size, 0, nullptr, false, false, nullptr, 0};
    return ReadFrom(&source, header, out);
}

ImageResult ReadPngPixelsStream(const uint8_t* head, size_t headSize, uint64_t size, const ImageStream& rest,
                                const PngHeader& header, RgbaImage* out) {
    Source source = {head, headSize, 0, nullptr, false, false, &rest, size - headSize};
    return ReadFrom(&source, header, out);
}
