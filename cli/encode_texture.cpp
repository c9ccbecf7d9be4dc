// A kestrane-encode run's picture made a texture through libkestrane, as
// any other caller's is, and the texture and its palette written.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/encode_tool.h"
#include "convert/display.h"
#include "convert/file_bytes.h"
#include "convert/png.h"
#include "convert/replace_file.h"
#include "platform/platform.h"

namespace encode_tool {
namespace {

// The name "-" goes to standard output, where `sync` plays no part; any other path is replaced
// from a single part holding all the bytes. On false the callers read GetLastError, so nothing
// that could change it belongs after the write.
bool WriteWhole(const std::wstring& path, const std::vector<uint8_t>& bytes, bool sync) {
    if (path == L"-") return WriteStandardOutput(bytes.data(), bytes.size());
    const FilePart part = {bytes.data(), bytes.size()};
    return ReplaceFileWith(path.c_str(), &part, 1, sync ? ReplaceFlushed : ReplaceUnflushed);
}

// Copies the library's bytes into a vector and hands the original back to kestrane_free, the
// library's own release. Clearing the buffer afterwards leaves no pointer to freed memory, and a
// second call would yield an empty vector.
std::vector<uint8_t> TakeBytes(kestrane_buffer* buffer) {
    std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->size);
    kestrane_free(buffer->data);
    *buffer = kestrane_buffer{nullptr, 0};
    return bytes;
}

// The options as libkestrane's record, whose hand-made levels point into
// *levels.
kestrane_encode_options LibraryOptions(const EncodeOptions& o, std::vector<kestrane_picture>* levels) {
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    options.layout = int(o.layout);
    options.pixel_format = o.pixelFormat;
    options.mips = o.mips;
    options.gbix = o.gbix;
    options.global_index = o.globalIndex;
    options.palette_encoding = o.paletteEncoding;
    options.dither = o.dither;
    options.effort = int(o.effort);
    // The size is in bytes, four to a pixel: a 64 x 32 level gives 64 * 32 * 4 = 8192.
    for (const PictureView& level : o.mipImages)
        levels->push_back({level.pixels, size_t(level.width) * size_t(level.height) * 4, level.width,
                           level.height});
    // Taken only once the loop is done, since push_back may move the vector's storage. The caller
    // must keep *levels alive and unchanged until the encoding returns.
    options.mip_images = levels->data();
    options.mip_image_count = int(levels->size());
    options.palette_rgba = o.givenPalette;
    options.palette_entries = o.givenPaletteEntries;
    return options;
}

// The encoding goes through libkestrane, as any other caller's does.
EncodedTexture EncodeThroughLibrary(const EncodeOptions& o, const RgbaImage& picture) {
    std::vector<kestrane_picture> levels;
    const kestrane_encode_options options = LibraryOptions(o, &levels);
    const size_t bytes = size_t(picture.width) * size_t(picture.height) * 4;
    kestrane_encoded result;
    const kestrane_status status = kestrane_encode(&options, picture.rgba, bytes, picture.width,
                                                   picture.height, nullptr, &result);
    EncodedTexture out;
    out.ok = status == KESTRANE_OK;
    if (!out.ok)
        out.reason = status == KESTRANE_ERROR_REFUSED ? result.reason : kestrane_strerror(status);
    // Both buffers are taken whatever the status, so a failed encoding goes through the same
    // release as a successful one.
    out.texture = TakeBytes(&result.texture);
    out.palette = TakeBytes(&result.palette);
    return out;
}

// 5-6-5 for an opaque picture, 1-5-5-5 when every alpha is 0 or 255, which
// that one bit holds exactly, else 4-4-4-4.
int PixelFormatFor(const RgbaImage& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    // Alphas 255, 0, 255 clear only `opaque` and give 1-5-5-5; a single 128 clears both and gives
    // 4-4-4-4.
    bool binary = true, opaque = true;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = image.rgba[4 * i + 3];
        opaque = opaque && alpha == 255;
        binary = binary && (alpha == 0 || alpha == 255);
    }
    // `opaque` is tested first because an opaque picture is also `binary`.
    return opaque ? PixelRgb565 : binary ? PixelArgb1555 : PixelArgb4444;
}

// The refusals that need the picture's size beside the model.
std::string CheckLikeness(const Job& job, int w, int h) {
    if (!job.keepMips) return "";
    const std::string refusal = KeepMipsRefusal(job.likeness, w, h);
    return refusal.empty() ? refusal : "--keep-mips: " + refusal;
}

}  // namespace

int EncodePicture(const Arguments& a, Job* job, EncodedTexture* encoded) {
    RgbaImage picture;
    bool bitmap = false;
    std::string reason = ReadPicture(job->image.c_str(), &job->options, &picture, &bitmap);
    if (reason.empty()) reason = CheckLikeness(*job, picture.width, picture.height);
    if (!reason.empty()) {
        FreeRgbaImage(&picture);
        return Refuse(ReadName(job->image.c_str()), reason);
    }
    // The format must be settled before FillOutTopBits and ReadMipImages, which both take channel
    // widths from job->options. With 5-bit red, 248 becomes 248 | 248 >> 5 = 255.
    if (job->pixelByPicture) job->options.pixelFormat = PixelFormatFor(picture);
    if (bitmap) FillOutTopBits(job->options, &picture);
    std::vector<RgbaImage> levels;
    int status = ReadMipImages(a, job, &levels);
    // Points into job->givenPalette, which must not change until the encoding is done. At four
    // bytes an entry, 64 bytes make 16 entries.
    job->options.givenPalette = job->givenPalette.empty() ? nullptr : job->givenPalette.data();
    job->options.givenPaletteEntries = int(job->givenPalette.size() / 4);
    if (status == 0) *encoded = EncodeThroughLibrary(job->options, picture);
    // Reached on a refused level too, so the levels read before it are freed as well. The views in
    // job->options.mipImages hold only up to here.
    FreeRgbaImage(&picture);
    for (RgbaImage& level : levels) FreeRgbaImage(&level);
    if (status != 0) return status;
    if (!encoded->ok) return Refuse(ReadName(job->image.c_str()), encoded->reason);
    // Dressing comes before MatchViewerKey, so the key is counted, and with --match-key mended, on
    // the texture in its final form.
    if (job->like) DressLike(job->likeness, job->keepMips, &encoded->texture);
    return MatchViewerKey(job, &encoded->texture);
}

int WriteFiles(const Job& job, const EncodedTexture& encoded) {
    // The palette goes first: if it fails, the texture is left unwritten, as the message says.
    if (!job.palette.empty() && !WriteWhole(job.palette, encoded.palette, job.sync))
        return Refuse(job.palette.c_str(),
                      SystemDetail(ConvertCannotWrite, GetLastError()) + "; nothing was written");
    if (!WriteWhole(job.output, encoded.texture, job.sync)) {
        // The system's error is put into text at once, before the calls below can replace it.
        const std::string why = SystemDetail(ConvertCannotWrite, GetLastError());
        if (job.palette.empty()) return Refuse(WrittenName(job.output.c_str()), why);
        return Refuse(WrittenName(job.output.c_str()), why + "; its palette " + Display(job.palette.c_str()) + " was");
    }
    return 0;
}

}  // namespace encode_tool
