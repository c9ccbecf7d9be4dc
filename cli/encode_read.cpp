// kestrane-encode's reads: the picture (PNG, TGA or bitmap, from a file or
// standard input), its hand-made mip levels and the --like texture. A
// model texture is read as the converter reads one, only its own bytes;
// pictures up to the size ImageFileLimit allows.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/encode_tool.h"
#include "convert/display.h"
#include "convert/file_bytes.h"
#include "convert/png.h"
#include "platform/platform.h"

namespace encode_tool {
namespace {

struct InputFile {
    uint8_t* data = nullptr;  // std::malloc; std::free when done
    DWORD size = 0;
};

// The largest file to read whole, given its first bytes (`head`, up to
// kHeadBytes of them).
using FileLimit = DWORD (*)(const uint8_t* head, DWORD headSize);
const DWORD kHeadBytes = 32;

// A picture stream's bound: the limit its header allows, once kHeadBytes
// are read (or the stream ended), and a refusal as soon as they are of no
// kind ReadImage reads.
StreamHead PictureStreamHead(const uint8_t* head, size_t size, void* limitOf) {
    if (!StartsPicture(head, size)) return {ConvertNotTexture, ImageResultText(ImageUnknownFormat), 0, false};
    if (size < kHeadBytes) return {};
    return {ConvertOk, "", (*static_cast<FileLimit*>(limitOf))(head, kHeadBytes), false};
}

// Standard input ("-") read whole within the limit its first bytes allow.
std::string ReadStandardInputFile(FileLimit limitOf, InputFile* out) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    std::string detail;
    const ConvertResult read = ReadStandardInputWithin(0x7FFFFFFEu, "a picture", PictureStreamHead,
                                                       &limitOf, &bytes, &size, &detail);
    if (read != ConvertOk) return detail.empty() ? ConvertResultText(read) : detail;
    *out = {bytes, DWORD(size)};
    return "";
}

// A picture's file holds its pixels at most twice over the RGBA size (16-bit
// RGBA stored without compression), and room is left for 32 MiB of chunks
// the reader skips. A larger file is refused before it is read. A PNG file
// is read as it is decoded, so only its pixels are held; a bitmap or TGA
// (4 bytes a pixel at most) whole beside them, within 2 x the RGBA size +
// 32 MiB. Without a size that the header states, 32 MiB is allowed, enough
// for ReadImage to say what is wrong.
DWORD ImageFileLimit(const uint8_t* head, DWORD headSize) {
    const DWORD room = DWORD{32} << 20;
    int w = 0, h = 0;
    if (!StatedImageSize(head, headSize, &w, &h)) return room;
    return DWORD(2 * 4 * uint64_t(w) * uint64_t(h)) + room;  // below 4 GiB: at most 64 Mi pixels
}

bool Opaque(const RgbaImage& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; ++i)
        if (image.rgba[4 * i + 3] != 255) return false;
    return true;
}

// Red, green and blue widths of the encoding the colours end up in: the
// texels', or for index formats the palette's (its default as the encoder
// picks it).
void ChannelBits(const EncodeOptions& o, bool opaque, int bits[3]) {
    // The pixel and palette codes agree for 1-5-5-5, 5-6-5 and 4-4-4-4.
    int encoding = IsIndexPixelFormat(o.pixelFormat) ? o.paletteEncoding : o.pixelFormat;
    if (encoding == kPaletteAuto && IsIndexPixelFormat(o.pixelFormat)) encoding = kPalette8888;
    if (encoding == kPaletteAuto) encoding = opaque ? kPalette565 : kPalette4444;
    // YUV texels decode to any 8-bit colour, as 8-8-8-8 entries do.
    if (encoding == PixelYuv422) encoding = kPalette8888;
    const int redBlue = encoding == kPalette4444 ? 4 : encoding == kPalette8888 ? 8 : 5;
    bits[0] = bits[2] = redBlue;
    bits[1] = encoding == kPalette565 ? 6 : redBlue;
}

// kestrane-convert's bitmaps hold each channel of a texel as its top bits

// The rest of a picture file, read as the reader asks for it; a failure of
// the system's is kept for the message.
struct FileRest {
    HANDLE file;
    DWORD error = 0;
};

bool NextOfFile(void* context, uint8_t* out, size_t count) {
    FileRest* rest = static_cast<FileRest*>(context);
    while (count > 0) {
        DWORD read = 0;
        SetLastError(0);  // a short read is no failure of the system's
        const DWORD want = DWORD(std::min<size_t>(count, size_t{1} << 30));
        if (!ReadFile(rest->file, out, want, &read, nullptr) || read == 0) {
            rest->error = GetLastError();
            return false;
        }
        out += read, count -= read;
    }
    return true;
}

// The first bytes a picture file's kind and sides are read from.
const DWORD kPictureHeadBytes = 4096;

// The sides a picture's first bytes state, judged by `check` when it is
// set; "" or the fault.
std::string CheckStatedSides(const EncodeOptions* check, const uint8_t* head, size_t size) {
    int w = 0, h = 0;
    if (check && StatedImageSize(head, size, &w, &h)) return CheckEncodable(*check, w, h);
    return "";
}

// Whether a picture read from `head` is a 24-bit bitmap, whose channels
// kestrane-convert wrote as a texel's top bits.
bool IsTrueColourBitmap(const uint8_t* head, const RgbaImage& picture) {
    return head[0] == 'B' && head[1] == 'M' && picture.indexBits == 0;
}

// A picture file's length and first bytes, which its kind and sides are
// read from.
struct PictureFront {
    DWORD size = 0;
    uint8_t head[kPictureHeadBytes];
    DWORD headSize = 0;
};

// Reads the front of an open picture file within ImageFileLimit; "" or the
// reason.
std::string ReadPictureFront(HANDLE file, PictureFront* front) {
    DWORD high = 0;
    SetLastError(0);
    front->size = GetFileSize(file, &high);
    front->headSize = high != 0 || front->size > kPictureHeadBytes ? kPictureHeadBytes : front->size;
    DWORD read = 0;
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if ((front->size == INVALID_FILE_SIZE && high == 0) ||
        !ReadFile(file, front->head, front->headSize, &read, nullptr) || read != front->headSize)
        return SystemDetail(ConvertCannotRead, GetLastError());
    const DWORD limit = ImageFileLimit(front->head, std::min(front->headSize, kHeadBytes));
    if (high != 0 || front->size > limit)
        return FileSizeDetail("a picture file", uint64_t{high} << 32 | front->size, limit);
    return "";
}

// A picture file within ImageFileLimit, its first bytes held and the rest
// read as ReadImageStream decodes them: a PNG's file is never held beside
// its pixels. "" or the reason.
std::string ReadPictureFile(const wchar_t* path, const EncodeOptions* check, RgbaImage* picture, bool* bitmap) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemDetail(ConvertCannotOpen, GetLastError());
    PictureFront front;
    std::string reason = ReadPictureFront(file, &front);
    if (reason.empty()) reason = CheckStatedSides(check, front.head, front.headSize);
    FileRest rest{file};
    if (reason.empty()) {
        const ImageResult result =
            ReadImageStream(front.head, front.headSize, front.size, ImageStream{NextOfFile, &rest}, picture);
        if (result != ImageOk)
            reason = rest.error != 0 ? SystemDetail(ConvertCannotRead, rest.error) : ImageResultText(result);
    }
    CloseHandle(file);
    *bitmap = reason.empty() && IsTrueColourBitmap(front.head, *picture);
    return reason;
}

}  // namespace

// at full range (31 as 255), where 248 is nearer to 30. So a 24-bit
// bitmap's channels are filled out first, the top bits copied into the low
// ones as the full-range expansion does: texels come back as they were, and
// a channel that is already at full range stays as it is.
void FillOutTopBits(const EncodeOptions& o, RgbaImage* image) {
    int bits[3];
    ChannelBits(o, Opaque(*image), bits);
    const size_t count = size_t(image->width) * size_t(image->height);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            uint8_t& v = image->rgba[4 * i + size_t(c)];
            v = uint8_t(v | v >> bits[c]);
        }
}

// Reads one picture; "" or the reason. `check`, when set, judges the
// stated sides before the pixels are unpacked. *bitmap: a 24-bit bitmap.
std::string ReadPicture(const wchar_t* path, const EncodeOptions* check, RgbaImage* picture, bool* bitmap) {
    if (std::wstring(path) != L"-") return ReadPictureFile(path, check, picture, bitmap);
    InputFile file;
    std::string reason = ReadStandardInputFile(ImageFileLimit, &file);
    if (reason.empty()) reason = CheckStatedSides(check, file.data, file.size);
    if (reason.empty()) {
        const ImageResult result = ReadImage(file.data, file.size, picture);
        if (result != ImageOk) reason = ImageResultText(result);
    }
    *bitmap = reason.empty() && IsTrueColourBitmap(file.data, *picture);
    std::free(file.data);
    return reason;
}

// The hand-made levels, read after the picture: the options then name their
// pixels. 0, or the exit status of a refusal.
int ReadMipImages(const Arguments& a, Job* job, std::vector<RgbaImage>* levels) {
    for (const wchar_t* path : a.mipImages) {
        RgbaImage level;
        bool bitmap = false;
        const std::string reason = ReadPicture(path, nullptr, &level, &bitmap);
        if (!reason.empty()) return Refuse(ReadName(path), reason);
        if (bitmap) FillOutTopBits(job->options, &level);
        levels->push_back(level);
    }
    for (const RgbaImage& level : *levels)
        job->options.mipImages.push_back({level.rgba, level.width, level.height});
    return 0;
}

// The model texture's options and bytes; 0, or the exit status of a refusal.
// Only the model's own bytes are read, to where its data ends.
int TakeLikeness(const wchar_t* like, Job* job) {
    HANDLE file = CreateFileW(like, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Refuse(like, SystemDetail(ConvertCannotOpen, GetLastError()));
    ConvertBlocks model;
    DWORD length = 0;
    std::string reason;
    const ConvertResult read = ReadTextureWithBlocks(file, &model.file, &model.fileBytes, &length, &reason);
    CloseHandle(file);
    if (read != ConvertOk) {
        FreeConvertBlocks(&model);
        return Refuse(like, reason.empty() ? ConvertResultText(read) : reason);
    }
    job->likeness = OptionsLikeTexture(model.file, length, job->options);
    FreeConvertBlocks(&model);
    if (!job->likeness.ok) return Refuse(like, job->likeness.reason);
    job->options = job->likeness.options;
    // The model's own block goes in front, byte for byte (DressLike).
    job->options.gbix = false;
    job->like = true;
    return 0;
}

}  // namespace encode_tool
