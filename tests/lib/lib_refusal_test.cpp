// Version 1.1.0's refusals through the C interface: textures whose texels
// are not decoded, refused only for callers that set
// KESTRANE_RGBA_REFUSE_UNDECODED, and kestrane_rgba_reason, whose line is
// the one kestrane-convert prints after the file's name.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

// Version 1.0.0's record ends where `flags` begins.
constexpr size_t kFirstRgbaSize = offsetof(kestrane_rgba_options, flags);

std::string Reason(const Bytes& file, const kestrane_rgba_options* options) {
    char text[512];
    const size_t length = kestrane_rgba_reason(file.data(), file.size(), options, text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

// Textures that decode to a black picture: the header's codes have no
// decoder, whatever their sides (DataFormat 10 holds no texels at all).
struct UndecodedCase {
    const char* name;
    Bytes file;
    const char* reason;
};
std::vector<UndecodedCase> Undecoded(int side) {
    const size_t texels = size_t(side) * size_t(side);
    return {
        {"DataFormat 10", TextureBytes(1, 10, side, side, {}), "DataFormat 10 (unknown) is not decoded"},
        {"linear 8-bit indices", TextureBytes(6, 9, side, side, Bytes(texels, 7)),
         "PixelFormat 6 (8-bit index) is not decoded"},
        {"bump map", TextureBytes(4, 1, side, side, Bytes(2 * texels, 0x5A)),
         "PixelFormat 4 (bump map) is not decoded"},
    };
}

// The model's bitmap of each is all zero, which the RGBA call gives as
// opaque black.
Bytes OpaqueBlack(size_t pixels) {
    Bytes rgba(4 * pixels, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

TEST(LibRefuseUndecoded, OnlyCallersThatSetTheFlagAreRefused) {
    for (const UndecodedCase& c : Undecoded(16)) {
        SCOPED_TRACE(c.name);
        const model::Conversion modelled = model::Convert(c.file.data(), c.file.size(), false);
        ASSERT_EQ(modelled.verdict, model::Converts);
        ASSERT_EQ(modelled.pixels, Bytes(modelled.pixels.size(), 0));
        // Version 1.0.0's callers: the first record, whatever lies past it
        // (here every byte 0xFF), through the sized set-up or the function.
        kestrane_rgba_options first;
        std::memset(&first, 0xFF, sizeof first);
        kestrane_rgba_options_init_sized(&first, kFirstRgbaSize);
        kestrane_rgba_options byFunction;
        std::memset(&byFunction, 0xFF, sizeof byFunction);
        (kestrane_rgba_options_init)(&byFunction);
        EXPECT_EQ(byFunction.struct_size, kFirstRgbaSize);
        kestrane_rgba_options current;
        kestrane_rgba_options_init(&current);
        EXPECT_EQ(current.flags, 0u);
        for (const kestrane_rgba_options* options : {&first, &byFunction, &current,
                                                     static_cast<kestrane_rgba_options*>(nullptr)}) {
            Bytes pixels;
            kestrane_rgba_image image;
            ASSERT_EQ(DecodeRgba(c.file, options, &pixels, &image), KESTRANE_OK);
            EXPECT_EQ(pixels, OpaqueBlack(16 * 16));
        }
        current.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
        Bytes pixels;
        kestrane_rgba_image image;
        EXPECT_EQ(DecodeRgba(c.file, &current, &pixels, &image), KESTRANE_ERROR_NOT_DECODED);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0);
    }
}

// A refusal costs nothing, whatever the sides (a 16-byte header states
// 8192 x 8192): the caller's allocator is never asked.
TEST(LibRefuseUndecoded, ARefusalTakesNoMemory) {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    std::vector<UndecodedCase> cases = Undecoded(1024);
    cases.push_back({"8192 x 8192 in 16 bytes", TextureBytes(1, 10, 8192, 8192, {}),
                     "DataFormat 10 (unknown) is not decoded"});
    for (const UndecodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        kestrane_rgba_image image;
        EXPECT_EQ(kestrane_decode_rgba(c.file.data(), c.file.size(), &options, &allocator.table, &image),
                  KESTRANE_ERROR_NOT_DECODED);
        EXPECT_EQ(allocator.taken, 0);
        EXPECT_EQ(Reason(c.file, &options), c.reason);
    }
}

// The flag changes nothing for texels that are decoded; bits not defined
// are refused.
TEST(LibRefuseUndecoded, DecodedTexturesAndFlagsNotDefined) {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    Bytes pixels;
    kestrane_rgba_image image;
    ASSERT_EQ(DecodeRgba(LinearTexture(), &options, &pixels, &image), KESTRANE_OK);
    EXPECT_EQ(pixels, LinearTextureRgba());
    for (const uint64_t flags : {uint64_t{2}, uint64_t{1} << 32, ~uint64_t{0}}) {
        options.flags = flags;
        EXPECT_EQ(DecodeRgba(LinearTexture(), &options, &pixels, &image), KESTRANE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(Reason(LinearTexture(), &options), "invalid argument");
    }
    EXPECT_STREQ(kestrane_strerror(KESTRANE_ERROR_NOT_DECODED), "texels not decoded");
}

// ---- kestrane_rgba_reason against kestrane-convert ---------------------------------

struct ReasonCase {
    const char* name;
    Bytes file;
    int mip;
    Bytes palette;  // given to both, as a file to kestrane-convert
    const char* reason;
};

// A text palette one byte past its bound.
Bytes LongPalette() {
    const std::string head = "GIMP Palette\n";
    Bytes b(head.begin(), head.end());
    b.resize((size_t(4) << 20) + 1, '#');
    return b;
}

Bytes NotAPalette() { return {'J', 'A', 'S', 'C', '-', 'P', 'A', 'L', '\n', '0', '1', '0', '0', '\n', 'x', '\n'}; }

std::vector<ReasonCase> ReasonCases() {
    const Bytes index = TextureBytes(6, 1, 2, 2, {0, 1, 2, 3});
    const Bytes bump = TextureBytes(4, 1, 8, 8, Bytes(128, 0));
    return {
        {"decodes", LinearTexture(), 0, {}, ""},
        {"decodes through its palette", index, 0, Pvpl8888({1, 2, 3, 4}), ""},
        {"no header", Bytes(32, 'x'), 0, {}, "not a PVR texture"},
        {"cut", TextureBytes(1, 9, 4, 4, Bytes(10, 0)), 0, {}, "data ends before the texture does"},
        {"twiddled too wide", TextureBytes(1, 1, 2048, 2048, {}), 0, {},
         "dimensions not supported by its layout: 2048 x 2048 is beyond the twiddled layouts' 1024 x 1024"},
        {"vq of odd height", TextureBytes(1, 3, 6, 5, {}), 0, {},
         "dimensions not supported by its layout: 6 x 5: a vector-quantised texture needs an even height"},
        // 64 Mi pixels and one row more, in 16 bytes.
        {"too many pixels", TextureBytes(1, 10, 8192, 8193, {}), 0, {},
         "too large: 8192 x 8193 is 67117056 pixels; at most 64 Mi pixels are written"},
        {"no such level", bump, 3, {}, "has no mip level 3 (only level 0)"},
        {"not a palette", index, 0, NotAPalette(), "palette line 3: not a decimal number"},
        {"a palette past its bound", index, 0, LongPalette(),
         "palette too large: a text palette of 4.00 MiB; at most 4 MiB is read"},
        {"bump map", bump, 0, {}, "PixelFormat 4 (bump map) is not decoded"},
        {"DataFormat 10", TextureBytes(1, 10, 64, 64, {}), 0, {}, "DataFormat 10 (unknown) is not decoded"},
    };
}

// kestrane-convert's line for the file, without the program's and the
// file's names (or the palette's, when the palette fails), nor a warning's
// words around it; "" when it prints none.
std::string ConvertersLine(const ReasonCase& c, const ScratchDir& dir) {
    WriteBytes(dir.File("t.pvr"), c.file);
    std::vector<std::string> args = {KESTRANE_CONVERT_PATH, "t.pvr", "out.png"};
    if (!c.palette.empty()) {
        WriteBytes(dir.File("t.pal"), c.palette);
        args.insert(args.end(), {"--palette", "t.pal"});
    }
    if (c.mip != 0) args.insert(args.end(), {"--mip", std::to_string(c.mip)});
    const ProcessResult r = RunProgram(args, dir.path);
    std::string line = r.err;
    for (const char* prefix : {"kestrane-convert: t.pvr: ", "kestrane-convert: t.pal: ", "warning: "})
        if (line.compare(0, std::strlen(prefix), prefix) == 0) line.erase(0, std::strlen(prefix));
    for (const char* suffix : {"\n", "; the picture is black"})
        if (line.size() >= std::strlen(suffix) && line.compare(line.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            line.erase(line.size() - std::strlen(suffix));
    return line;
}

TEST(LibRgbaReason, TheConvertersWordsForEachFault) {
    ScratchDir dir;
    for (const ReasonCase& c : ReasonCases()) {
        SCOPED_TRACE(c.name);
        kestrane_rgba_options options;
        kestrane_rgba_options_init(&options);
        options.mip_level = c.mip;
        options.palette = c.palette.empty() ? nullptr : c.palette.data();
        options.palette_size = c.palette.size();
        EXPECT_EQ(Reason(c.file, &options), c.reason);
        options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
        EXPECT_EQ(Reason(c.file, &options), c.reason);
        EXPECT_EQ(ConvertersLine(c, dir), c.reason);
    }
}

// snprintf's contract: the whole length back, at most text_size bytes
// written with the NUL, nothing past them.
TEST(LibRgbaReason, WritesWithinTheCallersBuffer) {
    const Bytes cut = TextureBytes(1, 9, 4, 4, Bytes(10, 0));
    const std::string whole = "data ends before the texture does";
    EXPECT_EQ(kestrane_rgba_reason(cut.data(), cut.size(), nullptr, nullptr, 0), whole.size());
    for (const size_t size : {size_t{1}, size_t{5}, whole.size(), whole.size() + 1, whole.size() + 2}) {
        SCOPED_TRACE(size);
        std::string text(whole.size() + 8, 'Z');
        EXPECT_EQ(kestrane_rgba_reason(cut.data(), cut.size(), nullptr, &text[0], size), whole.size());
        const size_t kept = size - 1 < whole.size() ? size - 1 : whole.size();
        EXPECT_EQ(text.substr(0, kept), whole.substr(0, kept));
        EXPECT_EQ(text[kept], '\0');
        EXPECT_EQ(text.substr(kept + 1), std::string(text.size() - kept - 1, 'Z'));
    }
    // Refused pointers and records are told, not followed.
    char text[64];
    EXPECT_GT(kestrane_rgba_reason(nullptr, 5, nullptr, text, sizeof text), 0u);
    EXPECT_STREQ(text, "invalid argument");
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.struct_size = kFirstRgbaSize + 1;
    kestrane_rgba_reason(cut.data(), cut.size(), &options, text, sizeof text);
    EXPECT_STREQ(text, "invalid argument");
}

}  // namespace
