// The conversion pipeline (convert/pipeline.h) called directly: every sink
// gives the same bytes, a failure is a kind and the file it concerns (never
// a text to search), and nothing is written when a step fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/file_names.h"
#include "convert/pipeline.h"
#include "platform/posix_text.h"
#include "tests/support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

TextureSource Twiddled565(int width, int height) {
    TextureSource s;
    s.pixelFormat = PixelRgb565, s.dataFormat = DataTwiddled, s.width = width, s.height = height;
    FillRandomImage(&s, 7);
    return s;
}

TextureSource Index4(int side) {
    TextureSource s;
    s.pixelFormat = PixelIndex4, s.dataFormat = DataTwiddledMips4, s.width = side, s.height = side;
    FillRandomImage(&s, 11);
    return s;
}

struct Buffered {
    ConvertResult result;
    ConvertOutcome outcome;
    Bytes written;  // the buffer sink's bytes
};

Buffered Convert(ConvertRequest request) {
    Buffered run;
    request.sink = SinkBuffer;
    request.buffer = &run.written;
    run.result = RunConversion(request, &run.outcome);
    return run;
}

class Pipeline : public ::testing::Test {
protected:
    std::wstring Path(const std::string& name) const { return WideFromUtf8(dir_.File(name).c_str()); }
    std::wstring Write(const std::string& name, const Bytes& bytes) const {
        WriteBytes(dir_.File(name), bytes);
        return Path(name);
    }
    ScratchDir dir_;
};

// The buffer sink holds exactly what the file sink writes, for each picture
// the pipeline renders; a bitmap is its 54 header bytes and the rows that
// the tests' own model of the format gives.
TEST_F(Pipeline, EverySinkGivesTheSameBytes) {
    const TextureSource source = Twiddled565(16, 8);
    const std::wstring input = Write("t.pvr", EncodeTexture(source));
    struct Case {
        ImageFormat format;
        bool opaque;
        int thumbnailSide;
    } cases[] = {{ImageBmp, false, 0}, {ImageBmp, true, 0}, {ImagePng, false, 0}, {ImagePng, true, 4}};
    for (const Case& c : cases) {
        ConvertRequest request;
        request.input = input.c_str();
        request.format = c.format, request.opaque = c.opaque, request.thumbnailSide = c.thumbnailSide;
        const Buffered buffered = Convert(request);
        ASSERT_EQ(buffered.result, ConvertOk);
        const std::wstring output = Path("out");
        request.sink = SinkFile;
        request.output = output.c_str();
        ConvertOutcome outcome;
        ASSERT_EQ(RunConversion(request, &outcome), ConvertOk);
        EXPECT_EQ(ReadBytes(dir_.File("out")), buffered.written) << c.format << c.opaque << c.thumbnailSide;
        if (c.format != ImageBmp) continue;
        const Bytes rows = ExpectedPixels(source, !c.opaque);
        ASSERT_EQ(buffered.written.size(), kBitmapHeaderBytes + rows.size());
        EXPECT_EQ(U32At(buffered.written, 2), buffered.written.size());  // bfSize
        EXPECT_EQ(Bytes(buffered.written.begin() + kBitmapHeaderBytes, buffered.written.end()), rows);
    }
}

// Bytes in memory, an open file and a file by name load the same texture;
// the buffers kept in ConvertBlocks from a larger texture change nothing.
TEST_F(Pipeline, EverySourceLoadsTheSameTexture) {
    const Bytes large = EncodeTexture(Twiddled565(64, 64));
    const Bytes file = EncodeTexture(Twiddled565(8, 4));
    const std::wstring input = Write("t.pvr", file);
    ConvertBlocks blocks;
    ConvertRequest warm;
    warm.bytes = large.data(), warm.length = DWORD(large.size()), warm.blocks = &blocks;
    ASSERT_EQ(Convert(warm).result, ConvertOk);
    ConvertRequest byName;
    byName.input = input.c_str();
    const Bytes expected = Convert(byName).written;
    ASSERT_FALSE(expected.empty());
    ConvertRequest inMemory;
    inMemory.bytes = file.data(), inMemory.length = DWORD(file.size()), inMemory.blocks = &blocks;
    EXPECT_EQ(Convert(inMemory).written, expected);
    ConvertRequest open = byName;
    open.input = nullptr;
    open.name = "named";
    open.blocks = &blocks;
    open.handle = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Convert(open).written, expected);
    CloseHandle(open.handle);
    FreeConvertBlocks(&blocks);
}

// Each step's failure comes back as its kind, naming the texture (or the
// palette, when that is at fault), and writes nothing.
TEST_F(Pipeline, FailuresAreKindsAndNameTheirFile) {
    Bytes truncated = EncodeTexture(Twiddled565(8, 4));
    truncated.resize(truncated.size() - 1);
    const Bytes empty = EncodeTexture(Twiddled565(0, 4));
    Write("t.pvr", truncated);
    Write("e.pvr", empty);
    Write("i.pvr", EncodeTexture(Index4(8)));
    Write("bad.pvp", Bytes{'J', 'U', 'N', 'K'});
    Write("n.pvr", Bytes(40, 'x'));
    struct Case {
        const char* input;
        ImageFormat format;
        const char* palette;
        ConvertResult kind;
        kestrane_status status;  // the library's, carried whole; KESTRANE_OK for the program's own
        const char* named;
    } cases[] = {
        {"missing.pvr", ImageBmp, nullptr, ConvertCannotOpen, KESTRANE_OK, "missing.pvr"},
        {"n.pvr", ImageBmp, nullptr, ConvertNotTexture, KESTRANE_ERROR_NOT_TEXTURE, "n.pvr"},
        {"n.pvr", ImagePng, nullptr, ConvertNotTexture, KESTRANE_ERROR_NOT_TEXTURE, "n.pvr"},
        {"t.pvr", ImageBmp, nullptr, ConvertTruncated, KESTRANE_ERROR_TRUNCATED, "t.pvr"},
        {"t.pvr", ImagePng, nullptr, ConvertTruncated, KESTRANE_ERROR_TRUNCATED, "t.pvr"},
        {"e.pvr", ImagePng, nullptr, ConvertEmptyImage, KESTRANE_OK, "e.pvr"},
        {"i.pvr", ImagePng, "bad.pvp", ConvertBadPalette, KESTRANE_ERROR_BAD_PALETTE, "bad.pvp"},
    };
    for (const Case& c : cases) {
        const std::wstring input = Path(c.input), palette = c.palette ? Path(c.palette) : std::wstring();
        const std::wstring output = Path("out");
        ConvertRequest request;
        request.input = input.c_str();
        request.format = c.format;
        request.palette = c.palette ? palette.c_str() : nullptr;
        request.output = output.c_str();
        ConvertOutcome outcome;
        EXPECT_EQ(RunConversion(request, &outcome), c.kind) << c.input << " " << c.format;
        EXPECT_EQ(outcome.failure.kind, c.kind);
        EXPECT_EQ(outcome.failure.status, c.status) << c.input << " " << c.format;
        EXPECT_EQ(outcome.failure.file, dir_.File(c.named));
        EXPECT_FALSE(PathExists(dir_.File("out"))) << c.input;
    }
}

// The sink's own failure names the texture and says which output it could
// not write; `name` replaces the input's name in every line.
TEST_F(Pipeline, AnOutputThatCannotBeWrittenIsNamed) {
    const std::wstring input = Write("t.pvr", EncodeTexture(Twiddled565(8, 4)));
    const std::wstring output = Path("no/such/folder/out.bmp");
    ConvertRequest request;
    request.input = input.c_str();
    request.name = "texture at 0";
    request.output = output.c_str();
    ConvertOutcome outcome;
    EXPECT_EQ(RunConversion(request, &outcome), ConvertCannotWrite);
    EXPECT_EQ(FailureLine(outcome.failure),
              dir_.File("no/such/folder/out.bmp") + ": cannot be written: " + ErrnoText(ENOENT));
}

// An index texture without a palette converts, with a note; the note names
// the texture as the request does.
TEST_F(Pipeline, AnIndexTextureWithoutPaletteConvertsWithANote) {
    const std::wstring input = Write("i.pvr", EncodeTexture(Index4(8)));
    ConvertRequest request;
    request.input = input.c_str();
    request.format = ImagePng;
    const Buffered run = Convert(request);
    ASSERT_EQ(run.result, ConvertOk);
    EXPECT_EQ(run.outcome.failure.kind, ConvertOk);
    ASSERT_EQ(run.outcome.notes.size(), 1u);
    EXPECT_EQ(run.outcome.notes[0], dir_.File("i.pvr") + ": note: no palette found, indices shown as grey levels");
}

TEST(FailureLine, TheDetailReplacesTheKindsWords) {
    EXPECT_EQ(FailureLine({ConvertTruncated, "a.pvr", ""}), "a.pvr: data ends before the texture does");
    EXPECT_EQ(FailureLine({ConvertBadPalette, "p.pvp", "palette ends early"}), "p.pvp: palette ends early");
}

// One table of words: a kind that is a library status is said in
// kestrane_strerror's words and maps back to that status, and every status
// maps to a kind whose words, or the status's own, are the line's.
TEST(FailureLine, TheLibrarysStatusesAreSaidInTheLibrarysWords) {
    int library = 0;
    for (int k = ConvertOk; k <= ConvertRefused; ++k) {
        const ConvertResult kind = ConvertResult(k);
        const kestrane_status status = LibraryStatusOf(kind);
        if (status == KESTRANE_OK) continue;
        ++library;
        EXPECT_STREQ(ConvertResultText(kind), kestrane_strerror(status)) << k;
        EXPECT_EQ(FromLibrary(status), kind) << k;
    }
    EXPECT_EQ(library, 8);
    EXPECT_STREQ(ConvertResultText(ConvertNoMipLevel), "no such mip level in the texture");
    for (int s = KESTRANE_OK; s <= KESTRANE_ERROR_NOT_DECODED; ++s) {
        const kestrane_status status = kestrane_status(s);
        const ConvertFailure failure = LibraryFailure(status, "a.pvr", "");
        EXPECT_EQ(failure.status, status);
        if (s == KESTRANE_OK) continue;
        EXPECT_NE(failure.kind, ConvertOk) << s;
        if (s != KESTRANE_ERROR_OUTSIDE_LIMITS) {
            EXPECT_NE(failure.kind, ConvertUnsupported) << "status " << s;
        }
        EXPECT_EQ(FailureLine(failure), std::string("a.pvr: ") + kestrane_strerror(status)) << s;
    }
    EXPECT_EQ(FromLibrary(KESTRANE_ERROR_WRITE), ConvertRefused);
    EXPECT_EQ(FromLibrary(KESTRANE_ERROR_INVALID_ARGUMENT), ConvertRefused);
}

TEST(FileNames, StemsAndExtensions) {
    struct Case {
        const wchar_t* path;
        const wchar_t* without;
        const wchar_t* stem;
    } cases[] = {
        {L"a/b.c.pvr", L"a/b.c", L"b.c"},   {L"a.d/b", L"a.d/b", L"b"},
        {L".hidden", L".hidden", L".hidden"}, {L"a/.pvr", L"a/.pvr", L".pvr"},
        {L"a\\b.pvr", L"a\\b", L"a\\b"},     {L"x.", L"x", L"x"},
        {L"a.d\\b", L"a", L"a"},            {L"d/a\\.pvr", L"d/a\\", L"a\\"},
        {L"plain", L"plain", L"plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutExtension(c.path), c.without);
        EXPECT_EQ(FileStem(c.path), c.stem);
    }
    EXPECT_EQ(InFolder(L"d", L"n"), L"d/n");
    EXPECT_EQ(InFolder(L"d/", L"n"), L"d/n");
    EXPECT_EQ(InFolder(L"", L"n"), L"n");
    EXPECT_EQ(InFolder(L"d\\", L"n"), L"d\\/n");  // a backslash ends no folder here
    EXPECT_TRUE(EndsWithAnyCase(L"A.PvR", L".pvr"));
    EXPECT_FALSE(EndsWithAnyCase(L"pvr", L".pvr"));
    EXPECT_FALSE(EndsWithAnyCase(L"a.pvp", L".pvr"));
}

}  // namespace
