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
#include "convert/palette_file.h"
#include "convert/png.h"
#include "convert/replace_file.h"
#include "convert/thumbnail.h"
#include "convert/thumbnail_texture.h"
#include "decode/rgba_image.h"

namespace {

bool Fail(PngReport* report, LPCWSTR file, const std::string& reason) {
    report->failure = Display(file) + ": " + reason;
    return false;
}

// A whole file, read with the texture reader's limits.
struct FileBytes {
    uint8_t* data = nullptr;
    size_t held = 0;
    DWORD length = 0;
    ~FileBytes() {
        if (data != nullptr) LocalFree(data);
    }
};

bool FileExists(const std::wstring& path) {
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
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(pixels.get()); }
};

// Reads the palette the request names or finds; `path` is left empty when
// there is none. False (report set) for a palette that cannot be used.
bool LoadPalette(const PngRequest& request, Palette* palette, std::wstring* path,
                 PngReport* report) {
    *path = request.palette != nullptr ? std::wstring(request.palette)
                                       : PaletteBesideTexture(request.input);
    if (path->empty()) return true;
    std::string reason;
    return ReadPaletteFile(path->c_str(), palette, &reason) || Fail(report, path->c_str(), reason);
}

bool IsIndex(const TexturePlan& plan) { return plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8; }

// The checks every PNG of a texture passes, and the colours of its
// indices, from the palette the request names or finds.
bool PrepareTexture(const PngRequest& request, const TexturePlan& plan, IndexColours* colours,
                    std::wstring* palettePath, PngReport* report) {
    if (plan.check == TextureTruncated) return Fail(report, request.input, ConvertResultText(ConvertTruncated));
    if (plan.check == TextureOutsideLimits) return Fail(report, request.input, ConvertResultText(ConvertUnsupported));
    if (plan.width == 0 || plan.height == 0) return Fail(report, request.input, "empty image, no PNG to write");
    if (!ImageSizeAllowed(plan.width, plan.height)) return Fail(report, request.input, ConvertResultText(ConvertTooLarge));
    const bool index = IsIndex(plan);
    Palette palette;
    if (index && !LoadPalette(request, &palette, palettePath, report)) return false;
    BuildIndexColours(colours, plan.texels == TexelsIndex4 ? 4 : 8, request.bank,
                      palettePath->empty() ? nullptr : &palette);
    if (index && palettePath->empty())
        report->notes.push_back(Display(request.input) + ": no palette found, indices shown as grey levels");
    return true;
}

void NoteMissing(const PngRequest& request, const std::wstring& palettePath, uint64_t missing,
                 PngReport* report) {
    if (missing != 0)
        report->notes.push_back(Display(request.input) + ": warning: " + std::to_string(missing) +
                                " texels index past the end of palette " + Display(palettePath.c_str()) +
                                " (shown transparent black)");
}

// The texture's image as RGBA, index textures through their palette.
bool DecodeTexture(const PngRequest& request, const uint8_t* file, DWORD length,
                   DecodedImage* image, PngReport* report) {
    const TextureHeader* header = LocateTextureHeader(file, length);
    if (header == nullptr) return Fail(report, request.input, ConvertResultText(ConvertNotTexture));
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file);
    const TexturePlan plan = PlanTexture(header, length - at);
    IndexColours colours;
    std::wstring palettePath;
    if (!PrepareTexture(request, plan, &colours, &palettePath, report)) return false;
    image->width = plan.width;
    image->height = plan.height;
    const size_t count = size_t(plan.width) * size_t(plan.height);
    image->pixels.reset(new (std::nothrow) Rgba[count]);
    if (!image->pixels) return Fail(report, request.input, ConvertResultText(ConvertNoMemory));
    NoteMissing(request, palettePath,
                DecodeRgba(plan, header, IsIndex(plan) ? &colours : nullptr, image->pixels.get()), report);
    if (request.opaque)
        for (size_t i = 0; i < count; ++i) image->pixels[i].a = 255;
    return true;
}

bool WritePng(const PngRequest& request, const uint8_t* rgba, int width, int height,
              PngReport* report) {
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!EncodePng(rgba, width, height, &png, &size))
        return Fail(report, request.input, ConvertResultText(ConvertNoMemory));
    const std::unique_ptr<uint8_t, void (*)(void*)> owned(png, std::free);
    const std::wstring output = request.output;
    if (output == L"-") {
        if (!WriteStandardOutput(png, size)) return Fail(report, request.input, "standard output cannot be written");
        return true;
    }
    const FilePart part = {png, size};
    if (!ReplaceFileWith(request.output, &part, 1))
        return Fail(report, request.input, std::string(ConvertResultText(ConvertCannotWrite)) + " (" + Display(request.output) + ")");
    return true;
}

// Reads the header first and then only what the thumbnail is made from
// (convert/thumbnail_texture.h).
bool WriteThumbnail(const PngRequest& request, TextureReader* reader, PngReport* report) {
    TextureHead head;
    const ConvertResult found = ReadTextureHead(reader, &head);
    if (found != ConvertOk) return Fail(report, request.input, ConvertResultText(found));
    IndexColours colours;
    std::wstring palettePath;
    if (!PrepareTexture(request, head.plan, &colours, &palettePath, report)) return false;
    ThumbnailImage thumbnail;
    uint64_t missing = 0;
    const ConvertResult made = MakeTextureThumbnail(reader, head, request.thumbnailSide,
                                                    IsIndex(head.plan) ? &colours : nullptr,
                                                    request.opaque, &thumbnail, &missing);
    if (made == ConvertUnsupported) return Fail(report, request.input, "thumbnail size not supported");
    if (made != ConvertOk) return Fail(report, request.input, ConvertResultText(made));
    NoteMissing(request, palettePath, missing, report);
    return WritePng(request, thumbnail.pixels.data(), thumbnail.width, thumbnail.height, report);
}

}  // namespace

std::wstring PaletteBesideTexture(const std::wstring& input) {
    const size_t slash = input.find_last_of(L"/\\");
    const size_t dot = input.find_last_of(L'.');
    std::wstring stem = input;
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1)) stem.resize(dot);
    // Every case of "pvp", lower case first.
    for (int mask = 0; mask < 8; ++mask) {
        std::wstring name = stem + L".";
        const wchar_t* letters = L"pvp";
        for (int i = 0; i < 3; ++i)
            name += (mask >> i & 1) ? wchar_t(letters[i] - L'a' + L'A') : letters[i];
        if (FileExists(name)) return name;
    }
    return std::wstring();
}

bool ConvertTextureToPng(const PngRequest& request, PngReport* report) {
    if (request.thumbnailSide > 0) {
        TextureReader reader;
        const ConvertResult opened = OpenTextureReader(request.input, &reader);
        if (opened != ConvertOk) return Fail(report, request.input, ConvertResultText(opened));
        return WriteThumbnail(request, &reader, report);
    }
    FileBytes file;
    const ConvertResult read = ReadTextureSource(request.input, &file.data, &file.held, &file.length);
    if (read != ConvertOk) return Fail(report, request.input, ConvertResultText(read));
    return ConvertTextureBytesToPng(request, file.data, file.length, report);
}

bool ConvertTextureBytesToPng(const PngRequest& request, const uint8_t* file, DWORD length,
                              PngReport* report) {
    if (request.thumbnailSide > 0) {
        TextureReader reader;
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
    if (read != ConvertOk) return Fail(report, input, ConvertResultText(read));
    BITMAPINFOHEADER info;
    uint8_t* pixels = nullptr;
    const ConvertResult converted = ConvertTextureBytes(file.data, file.length, !opaque, &info, &pixels);
    if (converted != ConvertOk) return Fail(report, input, ConvertResultText(converted));
    uint8_t headers[kBitmapHeaderBytes];
    SerialiseBitmapHeaders(headers, info);
    const bool written = WriteStandardOutput(headers, sizeof headers) &&
                         WriteStandardOutput(pixels, info.biSizeImage);
    LocalFree(pixels);
    return written || Fail(report, input, "standard output cannot be written");
}

bool WriteStandardOutput(const void* data, size_t size) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}
