// The PNG driver: file in, plan, palette, RGBA, optional thumbnail, PNG out.
#include "convert/png_output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "convert/convert.h"
#include "convert/palette_cache.h"
#include "convert/palette_file.h"
#include "convert/png.h"
#include "convert/replace_file.h"
#include "convert/thumbnail.h"
#include "convert/thumbnail_texture.h"
#include "decode/rgba_image.h"
#include "kestrane/kestrane.h"

namespace {

// Returns false in every case, so a bool function can report and leave in one statement with
// return Fail(...). Kind and line replace what an earlier failure set, while the report's notes
// stay.
bool Fail(PngReport* report, ConvertResult kind, const std::string& line) {
    report->kind = kind;
    report->failure = line;
    return false;
}

// The texture as messages name it.
std::string Named(const PngRequest& request) {
    // The input path stands in when the request carries no name of its own.
    return request.name.empty() ? Display(request.input) : request.name;
}

// A failure of the texture itself, in its kind's own words unless `reason`
// says more.
bool FailTexture(PngReport* report, const PngRequest& request, ConvertResult kind,
                 const std::string& reason = std::string()) {
    return Fail(report, kind, Named(request) + ": " + (reason.empty() ? ConvertResultText(kind) : reason));
}

// libkestrane's verdict on a texture as the converter's failure kind.
ConvertResult FromLibrary(kestrane_status status) {
    // The default turns every status not listed into a failure, so a status this switch does not
    // know can never pass for ConvertOk.
    switch (status) {
    case KESTRANE_OK: return ConvertOk;
    case KESTRANE_ERROR_NOT_TEXTURE: return ConvertNotTexture;
    case KESTRANE_ERROR_TRUNCATED: return ConvertTruncated;
    case KESTRANE_ERROR_TOO_LARGE: return ConvertTooLarge;
    case KESTRANE_ERROR_NO_MEMORY: return ConvertNoMemory;
    case KESTRANE_ERROR_BAD_PALETTE: return ConvertBadPalette;
    default: return ConvertUnsupported;
    }
}

// A whole file, read with the texture reader's limits.
struct FileBytes {
    uint8_t* data = nullptr;
    size_t held = 0;
    DWORD length = 0;
    // Runs on every way out of the callers, early failures included. The bytes go back through
    // LocalFree, so data may only hold memory that LocalFree accepts.
    ~FileBytes() {
        if (data != nullptr) LocalFree(data);
    }
};

bool FileExists(const std::wstring& path) {
    // Opening for reading is the test, so a file that is there but cannot be opened counts as
    // absent and the palette search moves on to the next name.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The decoded image. Taken with new[] rather than as a vector, which would
// first fill megabytes with zeros that the decoder then overwrites.
struct DecodedImage {
    int width = 0, height = 0;
    std::unique_ptr<Rgba[]> pixels;
    // EncodePng reads 4 bytes a pixel in the order red, green, blue, alpha, so this view holds
    // only while Rgba is laid out exactly so, without padding.
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(pixels.get()); }
};

// The palette the request names or finds, from the run's palettes when it
// has them; `path` is left empty when there is none. Null for none, and
// null with the report set for a palette that cannot be used.
std::shared_ptr<const LoadedPalette> LoadPalette(const PngRequest& request, std::wstring* path,
                                                 PngReport* report) {
    *path = request.palette != nullptr ? std::wstring(request.palette)
                                       : PaletteBesideTexture(request.input);
    // Null with an empty path means there is no palette, and nothing is reported. Null with a path
    // set means failure. PrepareTexture tells the two apart by the path alone, so it must stay set
    // when loading fails.
    if (path->empty()) return nullptr;
    std::shared_ptr<const LoadedPalette> loaded =
        request.palettes != nullptr ? request.palettes->Get(*path)
                                    : std::make_shared<const LoadedPalette>(LoadPaletteFile(path->c_str()));
    if (loaded->result == ConvertOk) return loaded;
    Fail(report, loaded->result, Display(path->c_str()) + ": " + loaded->reason);
    return nullptr;
}

// What keeps a planned texture from becoming a PNG, or ConvertOk.
ConvertResult CheckPlan(const TexturePlan& plan) {
    if (plan.check == TextureTruncated) return ConvertTruncated;
    if (plan.check == TextureOutsideLimits) return ConvertUnsupported;
    // Has to come before ImageSizeAllowed, which also refuses a side of 0 and would have an empty
    // image reported as too large.
    if (plan.width == 0 || plan.height == 0) return ConvertEmptyImage;
    // The limit counts pixels as well as sides: 8192 x 8192 is exactly 64 Mi and passes, 16384 x
    // 8192 is refused although both sides are allowed.
    if (!ImageSizeAllowed(plan.width, plan.height)) return ConvertTooLarge;
    return ConvertOk;
}

bool IsIndex(const TexturePlan& plan) { return plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8; }

// The checks every PNG of a texture passes, and the colours of its
// indices, from the palette the request names or finds.
bool PrepareTexture(const PngRequest& request, const TexturePlan& plan, IndexColours* colours,
                    std::wstring* palettePath, PngReport* report) {
    // Judges the texture's own size, for thumbnails too: a texture beyond the limits is refused
    // however small the thumbnail asked for.
    const ConvertResult checked = CheckPlan(plan);
    if (checked != ConvertOk) return FailTexture(report, request, checked);
    const bool index = IsIndex(plan);
    std::shared_ptr<const LoadedPalette> palette;
    if (index) palette = LoadPalette(request, palettePath, report);
    // Only a palette that was found and then refused gets here with a path, and LoadPalette has
    // already filled the report. Textures without indices never touch palettePath, so callers must
    // pass it in empty.
    if (!palette && !palettePath->empty()) return false;
    // Also runs for textures without indices, as 8-bit; both callers then pass null instead of
    // these colours.
    BuildIndexColours(colours, plan.texels == TexelsIndex4 ? 4 : 8, request.bank,
                      palette ? &palette->palette : nullptr);
    if (index && !palette)
        report->notes.push_back(Named(request) + ": no palette found, indices shown as grey levels");
    return true;
}

void NoteMissing(const PngRequest& request, const std::wstring& palettePath, uint64_t missing,
                 PngReport* report) {
    if (missing != 0)
        report->notes.push_back(Named(request) + ": warning: " + std::to_string(missing) +
                                " texels index past the end of palette " + Display(palettePath.c_str()) +
                                " (shown transparent black)");
}

// The texture's image as RGBA, index textures through their palette.
bool DecodeTexture(const PngRequest& request, const uint8_t* file, DWORD length,
                   DecodedImage* image, PngReport* report) {
    const TextureHeader* header = LocateTextureHeader(file, length);
    if (header == nullptr) return FailTexture(report, request, ConvertNotTexture);
    // The header may lie some way into the file, and the plan may count only the bytes from there
    // on: a header at byte 16 of 1000 leaves 984.
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file);
    const TexturePlan plan = PlanTexture(header, length - at);
    IndexColours colours;
    std::wstring palettePath;
    // Must precede the allocation below: its size check holds count to 64 Mi pixels, 256 MiB at 4
    // bytes each.
    if (!PrepareTexture(request, plan, &colours, &palettePath, report)) return false;
    image->width = plan.width;
    image->height = plan.height;
    const size_t count = size_t(plan.width) * size_t(plan.height);
    image->pixels.reset(new (std::nothrow) Rgba[count]);
    if (!image->pixels) return FailTexture(report, request, ConvertNoMemory);
    // The decoding itself happens here, inside the argument list: DecodeRgba fills the pixels and
    // returns the number of texels whose index the palette lacks.
    NoteMissing(request, palettePath,
                DecodeRgba(plan, header, IsIndex(plan) ? &colours : nullptr, image->pixels.get()), report);
    // Follows the decoding, which writes alpha as well. Colours stay as they are.
    if (request.opaque)
        for (size_t i = 0; i < count; ++i) image->pixels[i].a = 255;
    return true;
}

bool WritePng(const PngRequest& request, const uint8_t* rgba, int width, int height,
              PngReport* report) {
    uint8_t* png = nullptr;
    size_t size = 0;
    // Uses the default settings, level 6 and a chosen filter. A whole texture's size has passed
    // CheckPlan by now, which leaves memory as the reason to fail.
    if (!EncodePng(rgba, width, height, &png, &size))
        return FailTexture(report, request, ConvertNoMemory);
    // Frees the malloc'd PNG on each return below.
    const std::unique_ptr<uint8_t, void (*)(void*)> owned(png, std::free);
    const std::wstring output = request.output;
    if (output == L"-") {
        if (!WriteStandardOutput(png, size))
            return FailTexture(report, request, ConvertCannotWrite, "standard output cannot be written");
        return true;
    }
    const FilePart part = {png, size};
    if (!ReplaceFileWith(request.output, &part, 1))
        return FailTexture(report, request, ConvertCannotWrite,
                           std::string(ConvertResultText(ConvertCannotWrite)) + " (" + Display(request.output) + ")");
    return true;
}

// Reads the header first and then only what the thumbnail is made from
// (convert/thumbnail_texture.h).
bool WriteThumbnail(const PngRequest& request, TextureReader* reader, PngReport* report) {
    TextureHead head;
    const ConvertResult found = ReadTextureHead(reader, &head);
    if (found != ConvertOk) return FailTexture(report, request, found);
    IndexColours colours;
    std::wstring palettePath;
    if (!PrepareTexture(request, head.plan, &colours, &palettePath, report)) return false;
    ThumbnailImage thumbnail;
    uint64_t missing = 0;
    const ConvertResult made = MakeTextureThumbnail(reader, head, request.thumbnailSide,
                                                    IsIndex(head.plan) ? &colours : nullptr,
                                                    request.opaque, &thumbnail, &missing);
    // The texture has already passed CheckPlan, so the general wording for this kind is replaced
    // by one that points at the requested side.
    if (made == ConvertUnsupported)
        return FailTexture(report, request, ConvertUnsupported, "thumbnail size not supported");
    if (made != ConvertOk) return FailTexture(report, request, made);
    NoteMissing(request, palettePath, missing, report);
    return WritePng(request, thumbnail.pixels.data(), thumbnail.width, thumbnail.height, report);
}

}  // namespace

std::wstring PaletteBesideTexture(const std::wstring& input) {
    const size_t slash = input.find_last_of(L"/\\");
    const size_t dot = input.find_last_of(L'.');
    std::wstring stem = input;
    // Cuts the extension only when the dot belongs to the file name and does not begin it:
    // "dir/tex.pvr" gives "dir/tex", while "dir.x/tex" and "dir/.pvr" stay whole.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1)) stem.resize(dot);
    // Every case of "pvp", lower case first.
    for (int mask = 0; mask < 8; ++mask) {
        std::wstring name = stem + L".";
        const wchar_t* letters = L"pvp";
        // Bit i of mask puts letter i in upper case: 0 gives "pvp", 5 (binary 101) "PvP", 7 "PVP".
        // The spellings matter where file names are case-sensitive; the first that opens wins.
        for (int i = 0; i < 3; ++i)
            name += (mask >> i & 1) ? wchar_t(letters[i] - L'a' + L'A') : letters[i];
        if (FileExists(name)) return name;
    }
    return std::wstring();
}

bool ConvertTextureToPng(const PngRequest& request, PngReport* report) {
    // A thumbnail works through a reader, so the whole file is not loaded first as it is below.
    if (request.thumbnailSide > 0) {
        TextureReader reader;
        const ConvertResult opened = OpenTextureReader(request.input, &reader);
        if (opened != ConvertOk) return FailTexture(report, request, opened);
        return WriteThumbnail(request, &reader, report);
    }
    FileBytes file;
    const ConvertResult read = ReadTextureSource(request.input, &file.data, &file.held, &file.length);
    if (read != ConvertOk) return FailTexture(report, request, read);
    return ConvertTextureBytesToPng(request, file.data, file.length, report);
}

// The request's input still counts although the bytes are in memory: the palette search looks
// beside it, and messages fall back on it when there is no name.
bool ConvertTextureBytesToPng(const PngRequest& request, const uint8_t* file, DWORD length,
                              PngReport* report) {
    if (request.thumbnailSide > 0) {
        TextureReader reader;
        // The reader borrows the caller's bytes, which must stay valid until WriteThumbnail
        // returns.
        reader.memory = file;
        reader.length = length;
        return WriteThumbnail(request, &reader, report);
    }
    DecodedImage image;
    if (!DecodeTexture(request, file, length, &image, report)) return false;
    return WritePng(request, image.Bytes(), image.width, image.height, report);
}

bool ConvertTextureToStandardBitmap(LPCWSTR input, bool opaque, PngReport* report) {
    FileBytes file;
    const ConvertResult read = ReadTextureSource(input, &file.data, &file.held, &file.length);
    // Made only so that FailTexture can name the input in its messages.
    PngRequest request;
    request.input = input;
    if (read != ConvertOk) return FailTexture(report, request, read);
    kestrane_buffer bitmap = {nullptr, 0};
    const kestrane_status status = kestrane_decode_bitmap(file.data, file.length, !opaque, nullptr, &bitmap);
    if (status != KESTRANE_OK) return FailTexture(report, request, FromLibrary(status));
    const bool written = WriteStandardOutput(bitmap.data, bitmap.size);
    // Released before the outcome is looked at, so a failed write does not leak the bitmap.
    kestrane_free(bitmap.data);
    return written || FailTexture(report, request, ConvertCannotWrite, "standard output cannot be written");
}

bool WriteStandardOutput(const void* data, size_t size) {
#if defined(_WIN32)
    // In text mode Windows writes each byte 0x0A as 0x0D 0x0A, which would corrupt a PNG or
    // bitmap.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // fwrite may only have filled the stream's buffer; a full disk or closed pipe can first show
    // at the flush, so both must succeed.
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}
