// Version 1.1.0's answers before the bytes: kestrane_rgba_header_verdict,
// decode_rgba's verdict on a texture of which only the first bytes are
// given, against kestrane_decode_rgba and kestrane_rgba_reason on the whole
// file; and kestrane_encode_check against kestrane_encode's own answers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

// One call's answer, held by value, so that it can still be compared once the copied input and the
// text buffer of the call are gone.
struct Said {
    kestrane_status status;
    std::string line;
};

// Asks for the verdict on the first `size` bytes alone, as a caller would who has read no further.
// `size` must not exceed file.size(), or the iterator range runs past the end.
Said HeaderVerdict(const Bytes& file, size_t size, const kestrane_rgba_options* options) {
    GuardedBytes guarded(Bytes(file.begin(), file.begin() + ptrdiff_t(size)));
    char text[512];
    // Filled with a non-zero byte so that an expected "" has to be written by the call and cannot
    // be left over from the buffer.
    std::memset(text, 'Z', sizeof text);
    const kestrane_status status = kestrane_rgba_header_verdict(guarded.data, guarded.size, options, text, sizeof text);
    return {status, text};
}

// The reference for HeaderVerdict: cut to the same first bytes, it gives the line that
// kestrane_rgba_reason has for them as a file, so the two can be compared size by size.
std::string Reason(const Bytes& file, size_t size, const kestrane_rgba_options* options) {
    GuardedBytes guarded(Bytes(file.begin(), file.begin() + ptrdiff_t(size)));
    char text[512];
    kestrane_rgba_reason(guarded.data, guarded.size, options, text, sizeof text);
    return text;
}

// The whole file: its bytes, then zeros as far as the header calls for.
Bytes Whole(Bytes file) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    // The probe has to accept a bare header, since that is all the cases supply; bytes_needed
    // below means nothing if it fails.
    EXPECT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_OK);
    // Only grows the file. Zeros will do for texels because the verdicts under test depend on the
    // header, the options and the palette, not on texel values.
    if (info.bytes_needed > file.size()) file.resize(size_t(info.bytes_needed), 0);
    return file;
}

// A text palette whose third line is no number.
Bytes NotAPalette() { return {'J', 'A', 'S', 'C', '-', 'P', 'A', 'L', '\n', '0', '1', '0', '0', '\n', 'x', '\n'}; }

// A header without texels, the options to judge it with, and the answer expected. The status is
// the stricter one; the test derives the answer for flags 0 from it.
struct VerdictCase {
    const char* name;
    Bytes header;  // the file up to the header's end, GBIX block included
    int mip;
    Bytes palette;
    kestrane_status status;  // with KESTRANE_RGBA_REFUSE_UNDECODED
    const char* reason;      // null: any line but "" (the whole file's, as the test requires)
};

// TextureBytes takes PixelFormat, DataFormat, width, height and texels, as the expected lines
// show: (4, 1, 8, 8) is "PixelFormat 4". Empty texels leave the header as the last bytes, so
// header.size() is where a verdict first becomes possible.
std::vector<VerdictCase> VerdictCases() {
    const Bytes index = TextureBytes(6, 1, 2, 2, {});
    // Used at level 3 and at level 0. The first expects the mip level error though the format is
    // not decoded either, which fixes the order of the two checks.
    const Bytes bump = TextureBytes(4, 1, 8, 8, {});
    // 64 Mi is 67108864, so 8192 x 8193 is over by a single row of 8192 pixels. That case also has
    // DataFormat 10, which is not decoded: the size has to be reported first.
    return {
        {"decodes", TextureBytes(1, 9, 3, 2, {}), 0, {}, KESTRANE_OK, ""},
        {"a mip level", TextureBytes(1, 2, 16, 16, {}), 2, {}, KESTRANE_OK, ""},
        {"index through its palette", index, 0, Pvpl8888({1, 2, 3, 4}), KESTRANE_OK, ""},
        {"index without one", index, 0, {}, KESTRANE_OK, ""},
        {"not a palette", index, 0, NotAPalette(), KESTRANE_ERROR_BAD_PALETTE, "palette line 3: not a decimal number"},
        {"twiddled too wide", TextureBytes(1, 1, 2048, 2048, {}), 0, {}, KESTRANE_ERROR_OUTSIDE_LIMITS,
         "dimensions not supported by its layout: 2048 x 2048 is beyond the twiddled layouts' 1024 x 1024"},
        {"vq of odd height", TextureBytes(1, 3, 6, 5, {}), 0, {}, KESTRANE_ERROR_OUTSIDE_LIMITS,
         "dimensions not supported by its layout: 6 x 5: a vector-quantised texture needs an even height"},
        {"too many pixels", TextureBytes(1, 10, 8192, 8193, {}), 0, {}, KESTRANE_ERROR_TOO_LARGE,
         "too large: 8192 x 8193 is 67117056 pixels; at most 64 Mi pixels are written"},
        {"no such level", bump, 3, {}, KESTRANE_ERROR_MIP_LEVEL, "has no mip level 3 (only level 0)"},
        {"a level not of the image", TextureBytes(6, 2, 16, 16, {}), 1, {}, KESTRANE_ERROR_MIP_LEVEL,
         "mip level 1 is not stored as this texture's own texels"},
        {"bump map", bump, 0, {}, KESTRANE_ERROR_NOT_DECODED, "PixelFormat 4 (bump map) is not decoded"},
        // Twiddled 16-bit texels of a PixelFormat with no colours: what the
        // probe could tell only once they were all there.
        {"PixelFormat 7", TextureBytes(7, 1, 64, 64, {}), 0, {}, KESTRANE_ERROR_NOT_DECODED, nullptr},
        {"PixelFormat 9, mips", TextureBytes(9, 2, 64, 64, {}), 0, {}, KESTRANE_ERROR_NOT_DECODED, nullptr},
        {"DataFormat 10", TextureBytes(1, 10, 64, 64, {}), 0, {}, KESTRANE_ERROR_NOT_DECODED,
         "DataFormat 10 (unknown) is not decoded"},
        {"behind a GBIX block of 70,000 bytes", Concat(Gbix(70000, 5, 70000), TextureBytes(1, 9, 3, 2, {})), 0, {},
         KESTRANE_OK, ""},
        {"undecoded behind a GBIX block", Concat(Gbix(12, 5, 12), TextureBytes(6, 9, 64, 64, {})), 0, {},
         KESTRANE_ERROR_NOT_DECODED, "PixelFormat 6 (8-bit index) is not decoded"},
    };
}

// The options point into c.palette and copy nothing, so the case must outlive them. An empty
// palette is passed as null with size 0, meaning none was given.
kestrane_rgba_options OptionsFor(const VerdictCase& c, uint64_t flags) {
    kestrane_rgba_options options;
    // Init comes first because it fills in what is not set here, struct_size among it, which the
    // library checks.
    kestrane_rgba_options_init(&options);
    options.mip_level = c.mip;
    options.palette = c.palette.empty() ? nullptr : c.palette.data();
    options.palette_size = c.palette.size();
    options.flags = flags;
    return options;
}

// Given the whole file, the header verdict is decode_rgba's status and
// kestrane_rgba_reason's line; given any of its first bytes from the
// header's end on, the same; given fewer, no verdict yet, and the line
// those bytes get as a file.
TEST(LibHeaderVerdict, TheWholeFilesVerdictFromItsHeader) {
    for (const VerdictCase& c : VerdictCases()) {
        // The line must be the same under both flags; only the status may differ.
        for (const uint64_t flags : {uint64_t{0}, uint64_t{KESTRANE_RGBA_REFUSE_UNDECODED}}) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", refusing undecoded texels" : ""));
            const kestrane_rgba_options options = OptionsFor(c, flags);
            const Bytes whole = Whole(c.header);
            Bytes pixels;
            kestrane_rgba_image image;
            // DecodeRgba has already freed image.pixels when it returns, so `image` must not be
            // used for its pixels afterwards; only the status matters here.
            const kestrane_status decoded = DecodeRgba(whole, &options, &pixels, &image);
            // Without the flag, undecoded texels are no error: "bump map" gives KESTRANE_OK with
            // flags 0 and KESTRANE_ERROR_NOT_DECODED with the flag, yet has its line in both.
            // Other statuses do not depend on the flag.
            const kestrane_status expected =
                c.status == KESTRANE_ERROR_NOT_DECODED && flags == 0 ? KESTRANE_OK : c.status;
            ASSERT_EQ(decoded, expected);
            const std::string line = Reason(whole, whole.size(), &options);
            // A null reason must not reach the comparison, since comparing a std::string with a
            // null pointer is undefined.
            if (c.reason != nullptr) EXPECT_EQ(line, c.reason);
            else EXPECT_NE(line, "");
            const size_t header = c.header.size();
            for (const size_t size : {header, header + 1, (header + whole.size()) / 2, whole.size()}) {
                // HeaderVerdict cannot cut more bytes than there are, so a size such as header + 1
                // is skipped where the header calls for no further bytes.
                if (size > whole.size()) continue;
                SCOPED_TRACE(size);
                const Said said = HeaderVerdict(whole, size, &options);
                EXPECT_EQ(said.status, expected);
                EXPECT_EQ(said.line, line);
            }
            // The PVRT header is 16 bytes, so header - 16 is where it starts: 0 for a plain
            // texture, 70008 behind the 70,000-byte GBIX block with its 8 bytes of tag and length.
            // header - 1 lacks just the last byte of the height.
            for (const size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{8}, header - 16, header - 1}) {
                SCOPED_TRACE(size);
                const Said said = HeaderVerdict(whole, size, &options);
                // Holds for every case, even one with a bad palette or a missing mip level: those
                // faults are not reported until the header is complete.
                EXPECT_EQ(said.status, KESTRANE_ERROR_TRUNCATED);
                EXPECT_EQ(said.line, Reason(whole, size, &options));
            }
        }
    }
}

// The texels are never asked for: a header of 8192 x 8192 in a layout that
// decodes nothing, and a linear one whose 128 MiB are still to come, are
// judged from 16 bytes, taking no memory of the caller's.
TEST(LibHeaderVerdict, LargeTexturesAreJudgedFromTheirHeader) {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    // 8192 x 8192 is exactly the 64 Mi pixels allowed, so the size does not get in the way of the
    // NOT_DECODED answer.
    const Bytes undecoded = TextureBytes(6, 9, 8192, 8192, {});
    EXPECT_EQ(HeaderVerdict(undecoded, 16, &options).status, KESTRANE_ERROR_NOT_DECODED);
    const Bytes large = TextureBytes(1, 9, 65535, 1400, {});
    const Said said = HeaderVerdict(large, 16, &options);
    EXPECT_EQ(said.status, KESTRANE_ERROR_TOO_LARGE);
    EXPECT_EQ(said.line, "too large: 65535 x 1400 is 91749000 pixels; at most 64 Mi pixels are written");
    // The limit itself is still accepted: 8192 x 8192 = 67108864 pixels.
    const Bytes fits = TextureBytes(1, 9, 8192, 8192, {});
    EXPECT_EQ(HeaderVerdict(fits, 16, &options).status, KESTRANE_OK);
}

// Bytes that no texture begins with are told at the first byte that shows
// it; those that may still begin one are not.
TEST(LibHeaderVerdict, BytesThatBeginNoTexture) {
    const Bytes texture = TextureBytes(1, 9, 3, 2, {});
    // A 12-byte GBIX block (tag, length, 4 body bytes) and then the texture. The cuts below at 6,
    // 12 and 14 therefore end inside the length, right after the block, and after the "PV" of the
    // next tag.
    const Bytes behind = Concat(Gbix(4, 1, 4), texture);
    struct Case {
        const char* name;
        Bytes bytes;
        kestrane_status status;
    };
    // TRUNCATED means more bytes could still make a texture, NOT_TEXTURE that none could. A second
    // GBIX block counts as the latter, while a block with 5000 of its 70000 bytes present stays
    // undecided.
    const std::vector<Case> cases = {
        {"nothing", {}, KESTRANE_ERROR_TRUNCATED},
        {"P", {'P'}, KESTRANE_ERROR_TRUNCATED},
        {"GBI", {'G', 'B', 'I'}, KESTRANE_ERROR_TRUNCATED},
        {"X", {'X'}, KESTRANE_ERROR_NOT_TEXTURE},
        {"PVX", {'P', 'V', 'X'}, KESTRANE_ERROR_NOT_TEXTURE},
        {"PVRQ", {'P', 'V', 'R', 'Q', 8, 0, 0, 0}, KESTRANE_ERROR_NOT_TEXTURE},
        {"GBIX and part of its length", Bytes(behind.begin(), behind.begin() + 6), KESTRANE_ERROR_TRUNCATED},
        {"GBIX and its body", Bytes(behind.begin(), behind.begin() + 12), KESTRANE_ERROR_TRUNCATED},
        {"GBIX, then PV", Bytes(behind.begin(), behind.begin() + 14), KESTRANE_ERROR_TRUNCATED},
        {"GBIX, then PX", Concat(Gbix(4, 1, 4), {'P', 'X'}), KESTRANE_ERROR_NOT_TEXTURE},
        {"GBIX, then GBIX", Concat(Gbix(4, 1, 4), Gbix(4, 1, 4)), KESTRANE_ERROR_NOT_TEXTURE},
        {"a long GBIX block not all there", Gbix(70000, 1, 5000), KESTRANE_ERROR_TRUNCATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Said said = HeaderVerdict(c.bytes, c.bytes.size(), nullptr);
        EXPECT_EQ(said.status, c.status);
        // Both statuses share this line, so a caller deciding whether to read on has to look at
        // the status.
        EXPECT_EQ(said.line, "not a PVR texture");
        EXPECT_EQ(said.line, Reason(c.bytes, c.bytes.size(), nullptr));
    }
}

// Refused arguments as kestrane_decode_rgba refuses them, and the line
// written as snprintf writes it.
TEST(LibHeaderVerdict, ArgumentsAndTheCallersBuffer) {
    const Bytes file = TextureBytes(1, 10, 64, 64, {});
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    char text[64];
    EXPECT_EQ(kestrane_rgba_header_verdict(nullptr, 5, nullptr, text, sizeof text), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(text, "invalid argument");
    // One size is too short for the record, the other ends one byte into `flags`. Only 4 bytes of
    // the file are given, so INVALID_ARGUMENT instead of TRUNCATED shows that the options are
    // checked before the bytes.
    for (const size_t size : {sizeof(size_t), offsetof(kestrane_rgba_options, flags) + 1}) {
        options.struct_size = size;
        EXPECT_EQ(kestrane_rgba_header_verdict(file.data(), 4, &options, text, sizeof text),
                  KESTRANE_ERROR_INVALID_ARGUMENT);
    }
    // The loop left a refused struct_size behind; without this reset the next call would fail for
    // that and not for its flags.
    kestrane_rgba_options_init(&options);
    options.flags = 2;
    EXPECT_EQ(kestrane_rgba_header_verdict(file.data(), file.size(), &options, text, sizeof text),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    // A null buffer of size 0 is allowed for a caller who wants just the status.
    EXPECT_EQ(kestrane_rgba_header_verdict(file.data(), file.size(), &options, nullptr, 0),
              KESTRANE_ERROR_NOT_DECODED);
    const std::string whole = "DataFormat 10 (unknown) is not decoded";
    // The line has 38 characters, so the sizes are 1, 7, 38 and 39: room for the terminator alone,
    // a cut, one byte short, and an exact fit. Size 0 must stay out, as size - 1 below would wrap.
    for (const size_t size : {size_t{1}, size_t{7}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(size);
        std::string out(whole.size() + 8, 'Z');
        kestrane_rgba_header_verdict(file.data(), file.size(), &options, &out[0], size);
        // With size 7, kept is 6: "DataFo", a terminator at out[6], and the remaining 39 of the 46
        // bytes must still be 'Z', which shows that nothing is written past the stated size.
        const size_t kept = size - 1 < whole.size() ? size - 1 : whole.size();
        EXPECT_EQ(out.substr(0, kept), whole.substr(0, kept));
        EXPECT_EQ(out[kept], '\0');
        EXPECT_EQ(out.substr(kept + 1), std::string(out.size() - kept - 1, 'Z'));
    }
}

// ---- kestrane_encode_check --------------------------------------------------------

struct CheckCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. It is called for every
    // case, hence Keep where the defaults are to stand.
    void (*change)(kestrane_encode_options*);
    int width, height;
    kestrane_status status;
};

void Keep(kestrane_encode_options*) {}

// REFUSED is for settings or sides the encoder will not take, and comes with a reason;
// INVALID_ARGUMENT is for a malformed call, and comes with none. So a side of 0 is refused, but a
// negative one is invalid.
std::vector<CheckCase> CheckCases() {
    return {
        {"defaults", Keep, 8, 8, KESTRANE_OK},
        {"a tall picture", Keep, 4, 256, KESTRANE_OK},
        {"twiddled too wide", Keep, 1025, 4, KESTRANE_ERROR_REFUSED},
        {"empty", Keep, 0, 0, KESTRANE_ERROR_REFUSED},
        {"no rows", Keep, 16, 0, KESTRANE_ERROR_REFUSED},
        {"negative width", Keep, -1, 4, KESTRANE_ERROR_INVALID_ARGUMENT},
        {"negative height", Keep, 4, -3, KESTRANE_ERROR_INVALID_ARGUMENT},
        {"vq", [](kestrane_encode_options* o) { o->layout = KESTRANE_LAYOUT_VQ; }, 16, 16, KESTRANE_OK},
        {"vq, odd", [](kestrane_encode_options* o) { o->layout = KESTRANE_LAYOUT_VQ; }, 5, 3, KESTRANE_ERROR_REFUSED},
        {"small vq, height not of 4", [](kestrane_encode_options* o) { o->layout = KESTRANE_LAYOUT_SMALL_VQ; }, 8,
         6, KESTRANE_ERROR_REFUSED},
        {"linear", [](kestrane_encode_options* o) { o->layout = KESTRANE_LAYOUT_LINEAR; }, 640, 3, KESTRANE_OK},
        {"mips", [](kestrane_encode_options* o) { o->mips = 1; }, 32, 32, KESTRANE_OK},
        {"mips, not square", [](kestrane_encode_options* o) { o->mips = 1; }, 32, 16, KESTRANE_ERROR_REFUSED},
        {"yuv, odd width", [](kestrane_encode_options* o) { o->pixel_format = KESTRANE_PIXEL_YUV422; }, 5, 4,
         KESTRANE_ERROR_REFUSED},
        {"yuv with mips",
         [](kestrane_encode_options* o) {
             // 8 x 8 is square and of even width, so neither of those rules can cause the refusal;
             // it comes from combining the two settings.
             o->pixel_format = KESTRANE_PIXEL_YUV422;
             o->mips = 1;
         },
         8, 8, KESTRANE_ERROR_REFUSED},
        {"index4, linear",
         [](kestrane_encode_options* o) {
             o->pixel_format = KESTRANE_PIXEL_INDEX4;
             o->layout = KESTRANE_LAYOUT_LINEAR;
         },
         8, 8, KESTRANE_ERROR_REFUSED},
        {"index4, odd", [](kestrane_encode_options* o) { o->pixel_format = KESTRANE_PIXEL_INDEX4; }, 3, 4,
         KESTRANE_ERROR_REFUSED},
        {"pixel format 4", [](kestrane_encode_options* o) { o->pixel_format = 4; }, 8, 8, KESTRANE_ERROR_REFUSED},
        {"palette encoding 3",
         [](kestrane_encode_options* o) {
             o->pixel_format = KESTRANE_PIXEL_INDEX8;
             o->palette_encoding = 3;
         },
         8, 8, KESTRANE_ERROR_REFUSED},
        {"layout 7", [](kestrane_encode_options* o) { o->layout = 7; }, 8, 8, KESTRANE_ERROR_REFUSED},
        {"effort 3", [](kestrane_encode_options* o) { o->effort = 3; }, 8, 8, KESTRANE_ERROR_REFUSED},
        {"a record between versions", [](kestrane_encode_options* o) { o->struct_size = 48; }, 8, 8,
         KESTRANE_ERROR_INVALID_ARGUMENT},
        {"the first record", [](kestrane_encode_options* o) { o->struct_size = offsetof(kestrane_encode_options, mip_images); }, 8, 8,
         KESTRANE_OK},
        {"too many hand-made levels", [](kestrane_encode_options* o) { o->mip_image_count = 16; }, 8, 8,
         KESTRANE_ERROR_INVALID_ARGUMENT},
        {"levels not given", [](kestrane_encode_options* o) { o->mip_image_count = 2; }, 8, 8,
         KESTRANE_ERROR_INVALID_ARGUMENT},
        {"a palette not given", [](kestrane_encode_options* o) { o->palette_entries = 4; }, 8, 8,
         KESTRANE_ERROR_INVALID_ARGUMENT},
    };
}

// Runs the real encoder first and then the check with the same options and sides, and requires the
// same status and the same reason text from both.
TEST(LibEncodeCheck, TheEncodersOwnAnswerWithoutPixels) {
    for (const CheckCase& c : CheckCases()) {
        SCOPED_TRACE(c.name);
        kestrane_encode_options options;
        kestrane_encode_options_init(&options);
        c.change(&options);
        // Sides that are zero or negative count as no pixels; cast to size_t, a width of -1 would
        // otherwise ask for an enormous buffer.
        const size_t pixels = c.width > 0 && c.height > 0 ? 4 * size_t(c.width) * size_t(c.height) : 0;
        // The extra byte keeps the buffer from being empty, so a picture of 0 x 0 is judged by its
        // sides and not by a null pointer. For 8 x 8 this makes 257 bytes.
        const Bytes rgba(pixels + 1, 0x80);
        kestrane_encoded encoded;
        const kestrane_status status =
            kestrane_encode(&options, rgba.data(), rgba.size(), c.width, c.height, nullptr, &encoded);
        // Freed before the ASSERT, which leaves the test on failure. This happens for refused
        // calls too, so it relies on kestrane_encode filling in `encoded` whatever its status.
        kestrane_free(encoded.texture.data);
        kestrane_free(encoded.palette.data);
        ASSERT_EQ(status, c.status);
        char reason[256];
        std::memset(reason, 'Z', sizeof reason);
        EXPECT_EQ(kestrane_encode_check(&options, c.width, c.height, reason, sizeof reason), c.status);
        EXPECT_STREQ(reason, encoded.reason);
        // A reason is present exactly when the status is REFUSED; both OK and INVALID_ARGUMENT
        // must leave an empty string.
        EXPECT_EQ(reason[0] != '\0', c.status == KESTRANE_ERROR_REFUSED);
    }
}

// The sides are judged without a picture of their size: 60000 x 60000 is
// 13.4 GiB of RGBA.
TEST(LibEncodeCheck, SidesBeyondAnyPicture) {
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    // 60000 is beyond the twiddled limit on a side, so the linear layout keeps that rule out of
    // it. The 3600000000 pixels do not fit a signed 32-bit integer.
    options.layout = KESTRANE_LAYOUT_LINEAR;
    char reason[256];
    EXPECT_EQ(kestrane_encode_check(&options, 60000, 60000, reason, sizeof reason), KESTRANE_ERROR_REFUSED);
    EXPECT_NE(std::string(reason), "");
    // Options are required here, unlike in kestrane_rgba_header_verdict, which takes null ones.
    EXPECT_EQ(kestrane_encode_check(nullptr, 8, 8, reason, sizeof reason), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(reason, "");
    options.layout = KESTRANE_LAYOUT_VQ;
    // Measures the full reason before it is cut. Any other status gives 0, which stops the test at
    // the ASSERT below.
    const size_t whole = size_t(kestrane_encode_check(&options, 5, 3, reason, sizeof reason) == KESTRANE_ERROR_REFUSED
                                    ? std::strlen(reason)
                                    : 0);
    ASSERT_GT(whole, 4u);
    const std::string line = reason;
    char cut[5];
    std::memset(cut, 'Z', sizeof cut);
    // Told of 4 bytes out of 5: three characters and the terminator fit, and cut[4] must keep its
    // 'Z'. A shortened reason does not change the status.
    EXPECT_EQ(kestrane_encode_check(&options, 5, 3, cut, 4), KESTRANE_ERROR_REFUSED);
    EXPECT_EQ(std::string(cut, 3), line.substr(0, 3));
    EXPECT_EQ(cut[3], '\0');
    EXPECT_EQ(cut[4], 'Z');
    EXPECT_EQ(kestrane_encode_check(&options, 5, 3, nullptr, 0), KESTRANE_ERROR_REFUSED);
}

}  // namespace
