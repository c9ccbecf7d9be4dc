// The conversion pipeline: load, render, encode, sink.
#include "convert/pipeline.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "convert/bitmap.h"
#include "convert/convert.h"
#include "convert/display.h"
#include "convert/palette_cache.h"
#include "convert/palette_file.h"
#include "convert/plan_text.h"
#include "convert/png.h"
#include "convert/replace_file.h"
#include "convert/thumbnail.h"
#include "convert/thumbnail_texture.h"
#include "decode/mip_levels.h"
#include "decode/plan_words.h"
#include "decode/rgba_image.h"
#include "kestrane/kestrane.h"

namespace {

// One conversion on its way through the steps.
struct Conversion {
    const ConvertRequest& request;
    ConvertOutcome* outcome;
    ConvertBlocks* blocks;  // the request's, or the conversion's own
};

// The texture as messages name it.
std::string Named(const Conversion& c) {
    return c.request.name.empty() ? Display(c.request.input) : c.request.name;
}

// A failure of the texture itself, in its kind's own words unless `detail`
// says more; a kind that is one of libkestrane's statuses carries it.
ConvertResult Fail(Conversion* c, ConvertResult kind, const std::string& detail = std::string()) {
    c->outcome->failure = ConvertFailure{kind, Named(*c), detail, LibraryStatusOf(kind)};
    return kind;
}

// A failure to have the texture's file at all: the file's, not the
// texture's, so no status of the library's.
ConvertResult FailFile(Conversion* c, ConvertResult kind, const std::string& detail) {
    c->outcome->failure = ConvertFailure{kind, Named(*c), detail};
    return kind;
}

// A failure of the texture that libkestrane gave: its status carried
// whole, in the plan's words where they say more than the status's.
ConvertResult FailLibrary(Conversion* c, kestrane_status status, const TexturePlan& plan) {
    c->outcome->failure = LibraryFailure(status, Named(*c), BitmapRefusalDetail(plan, status));
    return c->outcome->failure.kind;
}

// A line that does not stop the conversion: `kind` is "note" or "warning".
void Tell(Conversion* c, const char* kind, const std::string& text) {
    c->outcome->notes.push_back(Named(*c) + ": " + kind + ": " + text);
}

// ---- Load -----------------------------------------------------------------------

ConvertResult LoadBytes(Conversion* c, const uint8_t** file, DWORD* length) {
    const ConvertRequest& r = c->request;
    if (r.bytes != nullptr) {
        *file = r.bytes, *length = r.length;
        return ConvertOk;
    }
    ConvertBlocks* b = c->blocks;
    std::string detail;
    const ConvertResult read = r.handle != INVALID_HANDLE_VALUE
                                   ? ReadTextureHandle(r.handle, &b->file, &b->fileBytes, length, &detail)
                                   : ReadTextureSource(r.input, &b->file, &b->fileBytes, length, &detail);
    if (read != ConvertOk) return FailFile(c, read, detail);
    *file = b->file;
    return ConvertOk;
}

// The level asked for in place of the full image, planned over the same
// bytes; a texture without it is refused in words that say which it has.
ConvertResult ChooseLevel(Conversion* c, LoadedTexture* texture) {
    const int level = c->request.mipLevel;
    if (level == 0) return ConvertOk;
    if (PlanMipLevel(texture->header, texture->plan, texture->bytes, level, &texture->plan)) return ConvertOk;
    return Fail(c, ConvertNoMipLevel, MipLevelRefusalText(texture->plan, level));
}

ConvertResult Load(Conversion* c, LoadedTexture* texture) {
    const uint8_t* file = nullptr;
    DWORD length = 0;
    const ConvertResult loaded = LoadBytes(c, &file, &length);
    if (loaded != ConvertOk) return loaded;
    if (LocateLoadedTexture(file, length, texture) != ConvertOk) return Fail(c, ConvertNotTexture);
    return ChooseLevel(c, texture);
}

// ---- Render -----------------------------------------------------------------------

// What the render step hands to the encoder: a whole bitmap file, or
// `width` x `height` RGBA pixels at `rgba`.
struct Rendered {
    const uint8_t* bitmap = nullptr;  // the whole bitmap file, headers first
    size_t bitmapBytes = 0;
    // A bitmap bound for a file is decoded only as the sink writes it, a
    // band of rows at a time: `banded` is the texture it is made from.
    const LoadedTexture* banded = nullptr;
    LoadedTexture texture;
    // Taken with new[] rather than as a vector, which would first fill
    // megabytes with zeros that the decoder then overwrites.
    std::unique_ptr<Rgba[]> image;
    ThumbnailImage thumbnail;
    const uint8_t* rgba = nullptr;
    int width = 0, height = 0;
};

// Sizes that bfSize cannot state, and sizes no texture of these formats
// comes near (which a 16-byte header of an undecoded layout can claim),
// are refused before any pixel buffer is taken.
ConvertResult CheckBitmapPlan(const TexturePlan& plan) {
    if (!BitmapSizeAllowed(plan)) return ConvertTooLarge;
    switch (plan.check) {
    case TextureFits: return ConvertOk;
    case TextureTruncated: return ConvertTruncated;
    case TextureOutsideLimits: return ConvertUnsupported;
    }
    return ConvertUnsupported;
}

// The bitmap's rows for callers that want them apart from the headers
// (ConvertTextureBytes); the programs' bitmaps come from RenderBitmapFile.
void DecodeBitmapRows(const LoadedTexture& texture, uint8_t* rows, bool applyColourKey) {
    DecodeImage(texture.plan, texture.header, rows, applyColourKey);
}

// A picture rendered from texels that have no decoder is black: said in a
// warning, or, when the request is strict, a failure before anything is
// written.
ConvertResult CheckDecoded(Conversion* c, const TexturePlan& plan) {
    const Undecoded what = UndecodedCode(plan);
    if (what == NothingUndecoded) return ConvertOk;
    c->outcome->undecoded = true;
    const std::string text = NotDecodedText(plan);
    if (c->request.strictDecoding) return Fail(c, ConvertNotDecoded, text);
    Tell(c, "warning", text + "; the picture is black");
    return ConvertOk;
}

// What keeps a planned texture from becoming a PNG, or ConvertOk.
ConvertResult CheckPngPlan(const TexturePlan& plan) {
    if (plan.check == TextureTruncated) return ConvertTruncated;
    if (plan.check == TextureOutsideLimits) return ConvertUnsupported;
    if (plan.width == 0 || plan.height == 0) return ConvertEmptyImage;
    if (!ImageSizeAllowed(plan.width, plan.height)) return ConvertTooLarge;
    return ConvertOk;
}

bool IsIndex(const TexturePlan& plan) { return plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8; }

// The palette the request names or finds, from the run's palettes when it
// has them; `path` is left empty when there is none. Null for none, and
// null with the failure set, naming the palette, for one that cannot be used.
std::shared_ptr<const LoadedPalette> LoadPalette(Conversion* c, std::wstring* path) {
    const ConvertRequest& r = c->request;
    *path = r.palette != nullptr ? std::wstring(r.palette) : PaletteBesideTexture(r.input);
    if (path->empty()) return nullptr;
    std::shared_ptr<const LoadedPalette> loaded =
        r.palettes != nullptr ? r.palettes->Get(*path)
                              : std::make_shared<const LoadedPalette>(LoadPaletteFile(path->c_str()));
    if (loaded->result == ConvertOk) return loaded;
    c->outcome->failure =
        ConvertFailure{loaded->result, Display(path->c_str()), loaded->reason, LibraryStatusOf(loaded->result)};
    return nullptr;
}

// A bank that starts past the palette's last entry would show the whole
// image transparent: refused, with the banks the palette has.
ConvertResult CheckBank(Conversion* c, const TexturePlan& plan, const Palette& palette) {
    const uint64_t bankEntries = plan.texels == TexelsIndex4 ? 16 : 256, bank = c->request.bank;
    const uint64_t entries = palette.entries.size(), banks = (entries + bankEntries - 1) / bankEntries;
    if (bank * bankEntries < entries) return ConvertOk;
    return Fail(c, ConvertBankPastEnd,
                "--bank " + std::to_string(bank) + " is past the palette's " + std::to_string(banks) +
                    (banks == 1 ? " bank of " : " banks of ") + std::to_string(bankEntries) + " entries");
}

// The checks every PNG of a texture passes, and the colours of its
// indices, from the palette the request names or finds.
ConvertResult PrepareColours(Conversion* c, const TexturePlan& plan, IndexColours* colours,
                             std::wstring* palettePath) {
    const ConvertResult checked = CheckPngPlan(plan);
    if (checked != ConvertOk) return Fail(c, checked, PngRefusalDetail(plan, checked));
    if (!IsIndex(plan) && c->request.palette != nullptr)
        Tell(c, "warning", "--palette is for index textures; this one is " + PixelFormatText(plan.pixelFormat));
    // A layout that does not decode the indices reads no palette either.
    const bool index = IsIndex(plan) && plan.pass[ColourPass].action == PassDecodes;
    std::shared_ptr<const LoadedPalette> palette;
    if (index) palette = LoadPalette(c, palettePath);
    if (!palette && !palettePath->empty()) return c->outcome->failure.kind;
    if (palette && CheckBank(c, plan, palette->palette) != ConvertOk) return ConvertBankPastEnd;
    BuildIndexColours(colours, plan.texels == TexelsIndex4 ? 4 : 8, c->request.bank,
                      palette ? &palette->palette : nullptr);
    if (index && !palette) Tell(c, "note", "no palette found, indices shown as grey levels");
    return ConvertOk;
}

void NoteMissing(Conversion* c, const std::wstring& palettePath, uint64_t missing) {
    if (missing != 0)
        Tell(c, "warning", std::to_string(missing) + " texels index past the end of palette " +
                               Display(palettePath.c_str()) + " (shown transparent black)");
}

// The library takes the bitmap in the colour block a batch keeps from one
// texture to the next, so that its pages are faulted in once, not per file.
void* TakeColourBlock(void* user, size_t size) {
    ConvertBlocks* b = static_cast<ConvertBlocks*>(user);
    return HoldBlock(&b->colour, &b->colourBytes, size) ? b->colour : nullptr;
}
void KeepColourBlock(void*, void*) {}

// The bitmap every program writes, out.bmp included, comes whole from
// libkestrane.
ConvertResult RenderBitmapFile(Conversion* c, const LoadedTexture& texture, Rendered* out) {
    const kestrane_allocator keep = {TakeColourBlock, KeepColourBlock, c->blocks};
    kestrane_buffer bitmap = {nullptr, 0};
    const kestrane_status status =
        kestrane_decode_bitmap_level(texture.header, texture.bytes, !c->request.opaque, c->request.mipLevel,
                                     &keep, &bitmap);
    if (status != KESTRANE_OK) return FailLibrary(c, status, texture.plan);
    out->bitmap = bitmap.data, out->bitmapBytes = bitmap.size;
    return ConvertOk;
}

// A bitmap bound for a file: checked now, with the words and kinds of
// kestrane_decode_bitmap, so that a texture that cannot be converted
// fails before any file is made; decoded as the sink writes it.
ConvertResult RenderBitmapBands(Conversion* c, const LoadedTexture& texture, Rendered* out) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    const kestrane_status probed = kestrane_probe(texture.header, texture.bytes, &info);
    const kestrane_status verdict = probed == KESTRANE_OK ? info.verdict : probed;
    if (verdict != KESTRANE_OK) return FailLibrary(c, verdict, texture.plan);
    out->banded = &texture;
    return ConvertOk;
}

// The texture's image as RGBA, index textures through their palette.
ConvertResult RenderRgba(Conversion* c, const LoadedTexture& texture, Rendered* out) {
    IndexColours colours;
    std::wstring palettePath;
    const ConvertResult prepared = PrepareColours(c, texture.plan, &colours, &palettePath);
    if (prepared != ConvertOk) return prepared;
    const size_t count = size_t(texture.plan.width) * size_t(texture.plan.height);
    out->image.reset(new (std::nothrow) Rgba[count]);
    if (!out->image) return Fail(c, ConvertNoMemory);
    NoteMissing(c, palettePath,
                DecodeRgba(texture.plan, texture.header, IsIndex(texture.plan) ? &colours : nullptr,
                           out->image.get()));
    if (c->request.opaque)
        for (size_t i = 0; i < count; ++i) out->image[i].a = 255;
    out->rgba = reinterpret_cast<const uint8_t*>(out->image.get());
    out->width = texture.plan.width, out->height = texture.plan.height;
    return ConvertOk;
}

// A thumbnail loads for itself: the header first, then only what it is made
// from (convert/thumbnail_texture.h).
ConvertResult OpenForThumbnail(const ConvertRequest& r, TextureReader* reader) {
    if (r.bytes != nullptr) {
        reader->memory = r.bytes, reader->length = r.length;
        return ConvertOk;
    }
    if (r.handle != INVALID_HANDLE_VALUE) return UseTextureHandle(r.handle, reader);
    return OpenTextureReader(r.input, reader);
}

ConvertResult RenderThumbnail(Conversion* c, Rendered* out) {
    TextureReader reader;
    const ConvertResult opened = OpenForThumbnail(c->request, &reader);
    if (opened != ConvertOk) return FailFile(c, opened, reader.detail);
    TextureHead head;
    const ConvertResult found = ReadTextureHead(&reader, &head);
    if (found == ConvertCannotRead) return FailFile(c, found, reader.detail);
    if (found != ConvertOk) return Fail(c, found);
    IndexColours colours;
    std::wstring palettePath;
    const ConvertResult prepared = PrepareColours(c, head.plan, &colours, &palettePath);
    if (prepared != ConvertOk) return prepared;
    uint64_t missing = 0;
    const ConvertResult made = MakeTextureThumbnail(&reader, head, c->request.thumbnailSide,
                                                    IsIndex(head.plan) ? &colours : nullptr,
                                                    c->request.opaque, &out->thumbnail, &missing);
    if (made == ConvertUnsupported) return Fail(c, made, "thumbnail size not supported");
    if (made == ConvertCannotRead) return FailFile(c, made, reader.detail);
    if (made != ConvertOk) return Fail(c, made);
    NoteMissing(c, palettePath, missing);
    out->rgba = out->thumbnail.pixels.data();
    out->width = out->thumbnail.width, out->height = out->thumbnail.height;
    return CheckDecoded(c, head.plan);
}

ConvertResult Render(Conversion* c, Rendered* out) {
    const bool png = c->request.format == ImagePng;
    if (png && c->request.thumbnailSide > 0) return RenderThumbnail(c, out);
    LoadedTexture& texture = out->texture;
    const ConvertResult loaded = Load(c, &texture);
    if (loaded != ConvertOk) return loaded;
    if (png) {
        const ConvertResult rendered = RenderRgba(c, texture, out);
        return rendered == ConvertOk ? CheckDecoded(c, texture.plan) : rendered;
    }
    const ConvertResult rendered = c->request.sink == SinkFile && c->request.mipLevel == 0
                                       ? RenderBitmapBands(c, texture, out)
                                       : RenderBitmapFile(c, texture, out);
    return rendered == ConvertOk ? CheckDecoded(c, texture.plan) : rendered;
}

// ---- Encode -----------------------------------------------------------------------

// The output's bytes: the bitmap where the render step left it, or a whole
// PNG.
struct Encoded {
    FilePart parts[1];
    int count = 0;
    const LoadedTexture* banded = nullptr;  // the bitmap, made as it is written
    std::unique_ptr<uint8_t, void (*)(void*)> png{nullptr, std::free};
};

void FreeImage(void* rendered) { static_cast<Rendered*>(rendered)->image.reset(); }

// A PNG's picture is decoded whole, so the texture's bytes are done with,
// and the picture itself once its rows are filtered: only the filtered and
// the compressed rows are ever held beside it or each other.
ConvertResult Encode(Conversion* c, Rendered* image, Encoded* out) {
    if (c->request.format == ImageBmp) {
        out->parts[0] = {image->bitmap, image->bitmapBytes};
        out->count = image->banded != nullptr ? 0 : 1;
        out->banded = image->banded;
        return ConvertOk;
    }
    ConvertBlocks* b = c->blocks;
    if (b->file != nullptr) LocalFree(b->file);
    b->file = nullptr, b->fileBytes = 0;
    PngSettings settings{c->request.pngLevel, -1};
    if (image->image) settings.pixelsRead = FreeImage, settings.pixelsReadContext = image;
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!EncodePng(image->rgba, image->width, image->height, &png, &size, settings)) return Fail(c, ConvertNoMemory);
    out->png.reset(png);
    out->parts[0] = {png, size};
    out->count = 1;
    return ConvertOk;
}

// ---- Sink -----------------------------------------------------------------------

// The bitmap written into the new file a band at a time, from a band
// buffer in the colour block a batch keeps; the status says whether the
// decoding or the file failed.
struct BandedFile {
    Conversion* c;
    const LoadedTexture* texture;
    kestrane_status status = KESTRANE_OK;
};

int WriteBand(void* file, const void* bytes, size_t size) {
    return WriteFilePart(static_cast<HANDLE>(file), bytes, size) ? 0 : 1;
}

bool ProduceBitmap(void* user, HANDLE file) {
    BandedFile* b = static_cast<BandedFile*>(user);
    const kestrane_allocator keep = {TakeColourBlock, KeepColourBlock, b->c->blocks};
    b->status = kestrane_write_bitmap(b->texture->header, b->texture->bytes, !b->c->request.opaque,
                                      &keep, WriteBand, file);
    return b->status == KESTRANE_OK;
}

bool ReplaceFile(const ConvertRequest& r, const Encoded& encoded, BandedFile* banded) {
    const ReplaceFlush flush = r.flushOutput ? ReplaceFlushed : ReplaceUnflushed;
    if (encoded.banded == nullptr) return ReplaceFileWith(r.output, encoded.parts, encoded.count, flush);
    return ReplaceFileProducing(r.output, ProduceBitmap, banded, flush);
}

ConvertResult Sink(Conversion* c, const Encoded& encoded) {
    const ConvertRequest& r = c->request;
    switch (r.sink) {
    case SinkFile: {
        BandedFile banded = {c, encoded.banded};
        if (ReplaceFile(r, encoded, &banded)) return ConvertOk;
        // Only a lack of memory for the band fails the decoding itself.
        if (banded.status == KESTRANE_ERROR_NO_MEMORY) return FailLibrary(c, banded.status, encoded.banded->plan);
        // The output is at fault, so the line names it.
        const DWORD error = GetLastError();
        c->outcome->failure =
            ConvertFailure{ConvertCannotWrite, Display(r.output), SystemDetail(ConvertCannotWrite, error)};
        return ConvertCannotWrite;
    }
    case SinkStandardOutput:
        for (int i = 0; i < encoded.count; ++i) {
            if (WriteStandardOutput(encoded.parts[i].data, encoded.parts[i].size)) continue;
            c->outcome->failure = ConvertFailure{ConvertCannotWrite, kStandardOutputName,
                                                 SystemDetail(ConvertCannotWrite, GetLastError())};
            return ConvertCannotWrite;
        }
        return ConvertOk;
    case SinkBuffer:
        if (r.buffer == nullptr) return Fail(c, ConvertCannotWrite);
        for (int i = 0; i < encoded.count; ++i) {
            const auto* bytes = static_cast<const uint8_t*>(encoded.parts[i].data);
            r.buffer->insert(r.buffer->end(), bytes, bytes + encoded.parts[i].size);
        }
        return ConvertOk;
    }
    return Fail(c, ConvertCannotWrite);
}

}  // namespace

const wchar_t* ImageExtension(ImageFormat format) {
    switch (format) {
    case ImageBmp: return L"bmp";
    case ImagePng: return L"png";
    }
    return L"bmp";
}

ConvertResult LocateLoadedTexture(const uint8_t* file, size_t length, LoadedTexture* texture) {
    texture->header = LocateTextureHeader(file, length);
    if (texture->header == nullptr) return ConvertNotTexture;
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(texture->header) - file);
    texture->bytes = length - at;
    texture->plan = PlanTexture(texture->header, texture->bytes);
    return ConvertOk;
}

ConvertResult RenderBitmap(const LoadedTexture& texture, bool applyColourKey, BITMAPINFOHEADER* info,
                           uint8_t** colour, size_t* held) {
    const ConvertResult checked = CheckBitmapPlan(texture.plan);
    if (checked != ConvertOk) return checked;
    BuildBitmapInfo(info, texture.header);
    if (!HoldBlock(colour, held, size_t(texture.plan.imageBytes))) return ConvertNoMemory;
    DecodeBitmapRows(texture, *colour, applyColourKey);
    return ConvertOk;
}

ConvertResult RunConversion(const ConvertRequest& request, ConvertOutcome* outcome) {
    *outcome = ConvertOutcome();
    ConvertBlocks own;
    Conversion c = {request, outcome, request.blocks != nullptr ? request.blocks : &own};
    Rendered image;
    Encoded encoded;
    ConvertResult result = Render(&c, &image);
    if (result == ConvertOk) result = Encode(&c, &image, &encoded);
    if (result == ConvertOk) result = Sink(&c, encoded);
    FreeConvertBlocks(&own);
    return result;
}
