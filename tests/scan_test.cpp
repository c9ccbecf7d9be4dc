// Finding the textures stored inside other bytes: which "PVRT" blocks are
// textures, the names they are written under, their pixels and their own
// bytes, wherever the reading windows happen to cut the file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "convert/palette_cache.h"
#include "convert/scan.h"
#include "decode/scan_pairs.h"
#include "tests/model/palette_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A file made piece by piece, with what a scan must find in it.
struct Made {
    Bytes file;
    std::vector<size_t> found;                // first byte of each texture to be found
    std::vector<TextureSource> sources;       // their images
    std::vector<std::pair<size_t, size_t>> spans;  // their own bytes
    ScanCounts counts = {};

    // Random bytes with no 'P', so that no "PVRT" appears by chance.
    void Noise(size_t n, uint32_t seed) {
        std::mt19937 random(seed);
        for (size_t i = 0; i < n; ++i) {
            const auto b = uint8_t(random());
            file.push_back(b == 'P' ? 'Q' : b);
        }
    }
    // A texture with an honest block length; returns the position of "PVRT".
    size_t Texture(TextureSource s, uint32_t seed, bool toBeFound = true) {
        FillRandomImage(&s, seed);
        const Bytes bytes = EncodeTexture(s);
        const size_t start = file.size();
        const size_t header = start + (s.gbix ? 8 + s.gbixLength : 0);
        file.insert(file.end(), bytes.begin(), bytes.end());
        PutU32(&file, header + 4, uint32_t(file.size() - header - 8));
        if (toBeFound) {
            found.push_back(start), sources.push_back(s);
            spans.push_back({start, file.size()});
            ++counts.textures;
        }
        return header;
    }
    void Raw(const Bytes& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); }
};

TextureSource Source(int pixelFormat, int dataFormat, int width, int height, bool gbix = false,
                     uint32_t gbixLength = 8) {
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = dataFormat, s.width = width, s.height = height;
    s.gbix = gbix, s.gbixLength = gbixLength;
    return s;
}

Bytes Header(int pixelFormat, int dataFormat, int width, int height, uint32_t length) {
    Bytes h = EncodeHeader(pixelFormat, dataFormat, width, height);
    PutU32(&h, 4, length);
    return h;
}

struct Case {
    const char* name;
    Made (*make)();
};

const Case kCases[] = {
    {"odd offsets in noise", [] {
         Made m;
         m.Noise(1001, 1), m.Texture(Source(1, 1, 8, 4), 2);
         m.Noise(333, 3), m.Texture(Source(0, 9, 5, 3), 4);
         m.Noise(7, 5);
         return m;
     }},
    {"every layout, back to back", [] {
         Made m;
         m.Noise(3, 6);
         const TextureSource sources[] = {
             Source(5, 1, 6, 4),  Source(6, 8, 8, 4),  Source(1, 2, 8, 8),  Source(2, 6, 4, 4),
             Source(1, 3, 6, 2),  Source(0, 4, 4, 4),  Source(2, 16, 6, 4), Source(1, 17, 4, 8),
             Source(0, 5, 3, 5),  Source(2, 7, 2, 2),  Source(1, 9, 7, 1),
         };
         uint32_t seed = 7;
         for (const TextureSource& s : sources) m.Texture(s, seed++);
         return m;
     }},
    {"at the very end", [] {
         Made m;
         m.Noise(17, 8), m.Texture(Source(2, 3, 4, 2), 9);
         return m;
     }},
    {"cut short", [] {
         Made m;
         m.Noise(5, 10), m.Texture(Source(1, 1, 8, 8), 11, false);
         m.file.pop_back();
         ++m.counts.truncated;
         return m;
     }},
    {"GBIX before and not before", [] {
         Made m;
         m.Noise(3, 12), m.Texture(Source(1, 1, 4, 4, true, 8), 13);
         m.Noise(9, 14), m.Texture(Source(0, 9, 3, 3, true, 4), 15);
         // A GBIX whose body ends one byte before the header is not its own.
         m.Noise(2, 16), m.Raw({'G', 'B', 'I', 'X', 8, 0, 0, 0}), m.Noise(9, 17);
         m.Texture(Source(2, 1, 2, 2), 18);
         return m;
     }},
    {"false PVRT in noise", [] {
         Made m;
         m.Noise(50, 19), m.Raw(Header(1, 0, 8, 8, 200));         // no decoder
         m.Noise(300, 20), m.Raw(Header(1, 1, 2048, 2, 20000));   // outside the limits
         m.Noise(40, 21), m.Raw(Header(1, 9, 65535, 65535, 0xFFFFFFFFu));  // too large
         m.Noise(40, 22), m.Raw(Header(4, 1, 4, 4, 64));          // a format with no colour
         m.Noise(40, 23), m.Raw({'P', 'V', 'R', 'T', 1, 2, 3});    // a header cut by the end
         m.counts.notTexture = 4, m.counts.truncated = 1;
         return m;
     }},
    {"overlapping", [] {
         Made m;
         m.Noise(11, 24);
         const size_t outer = m.Texture(Source(1, 9, 16, 16), 25);
         // A whole texture inside the first one's data.
         TextureSource inner = Source(1, 1, 4, 4);
         FillRandomImage(&inner, 26);
         Bytes bytes = EncodeTexture(inner);
         PutU32(&bytes, 4, uint32_t(bytes.size() - 8));
         std::copy(bytes.begin(), bytes.end(), m.file.begin() + long(outer + 16 + 100));
         m.sources.back().texels.clear();  // the outer image now holds the inner's bytes
         m.counts.overlapping = 1;
         return m;
     }},
    {"block lengths that lie", [] {
         Made m;
         m.Noise(4, 27);
         const size_t shortOne = m.Texture(Source(1, 1, 4, 4), 28, false);
         PutU32(&m.file, shortOne + 4, uint32_t(m.file.size() - shortOne - 8 - 1));
         ++m.counts.truncated;
         // A length past the file's end: the data fits, so the texture is
         // found, and one right behind its data is found too.
         const size_t longOne = m.Texture(Source(2, 9, 3, 2), 29);
         PutU32(&m.file, longOne + 4, 0xFFFFFFF0u);
         m.Texture(Source(0, 1, 2, 4), 30);
         return m;
     }},
    {"block lengths of 0, taken as unknown", [] {
         Made m;
         m.Noise(9, 31);
         const size_t zero = m.Texture(Source(1, 2, 8, 8, true), 32);
         PutU32(&m.file, zero + 4, 0);
         m.Noise(5, 33);
         // Unknown, but still no further than the file.
         const size_t cut = m.Texture(Source(2, 9, 4, 4), 34, false);
         PutU32(&m.file, cut + 4, 0);
         m.file.pop_back();
         ++m.counts.truncated;
         m.counts.unknownLength = 1;
         return m;
     }},
};

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string Name(size_t offset, const char* ext) {
    char text[64];
    std::snprintf(text, sizeof text, "in.%08zx.%s", offset, ext);
    return text;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Standard input read from a file for the scope: the scan of "-" then
// reads it once, front to back, as it would a pipe.
struct StandardInputFrom {
    explicit StandardInputFrom(const std::string& path) : saved(dup(0)) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        dup2(fd, 0);
        close(fd);
    }
    ~StandardInputFrom() {
        dup2(saved, 0);
        close(saved);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    int saved;
};

class ScanTable : public testing::TestWithParam<std::tuple<size_t, bool>> {};

// The same for a file and for standard input ("-"), which is read as a
// stream: a texture found is read ahead of the windows, and one cut short
// is known so only once the stream ends.
TEST_P(ScanTable, FindsWhatIsThereWhereverTheWindowsEnd) {
    const Case& c = kCases[std::get<0>(GetParam())];
    const bool stream = std::get<1>(GetParam());
    const Made m = c.make();
    for (const uint64_t window : {uint64_t{0}, uint64_t{1}, uint64_t{37}, uint64_t{300}}) {
        SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
        ScratchDir dir;
        WriteBytes(dir.File("in.bin"), m.file);
        mkdir(dir.File("out").c_str(), 0700);
        const StandardInputFrom input(stream ? dir.File("in.bin") : "/dev/null");
        const std::wstring source = stream ? L"-" : Wide(dir.File("in.bin"));
        const ScanRequest request = {source.c_str(), Wide(dir.File("out/in")), ImageBmp, true,
                                     true, window};
        const ScanReport report = ScanFile(request, {nullptr, nullptr, nullptr});
        EXPECT_EQ(report.fileResult, ConvertOk);
        EXPECT_EQ(report.fileBytes, m.file.size());
        EXPECT_EQ(report.counts.textures, m.counts.textures);
        EXPECT_EQ(report.counts.truncated, m.counts.truncated);
        EXPECT_EQ(report.counts.notTexture, m.counts.notTexture);
        EXPECT_EQ(report.counts.overlapping, m.counts.overlapping);
        EXPECT_EQ(report.counts.unknownLength, m.counts.unknownLength);
        EXPECT_EQ(report.converted, m.found.size());
        EXPECT_EQ(report.failed, 0u);
        std::set<std::string> want;
        for (size_t i = 0; i < m.found.size(); ++i) {
            const std::string bmp = Name(m.found[i], "bmp"), pvr = Name(m.found[i], "pvr");
            want.insert(bmp), want.insert(pvr);
            const Bytes own(m.file.begin() + long(m.spans[i].first),
                            m.file.begin() + long(m.spans[i].second));
            EXPECT_EQ(ReadBytes(dir.File("out/" + pvr)), own) << pvr;
            if (m.sources[i].texels.empty() && m.sources[i].codes.empty()) continue;
            const Bytes out = ReadBytes(dir.File("out/" + bmp));
            ASSERT_GE(out.size(), 54u) << bmp;
            EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(m.sources[i], true))
                << bmp;
        }
        EXPECT_EQ(FilesIn(dir.File("out")), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanTable,
                         testing::Combine(testing::Range(size_t{0}, std::size(kCases)), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<size_t, bool>>& param) {
                             std::string name = kCases[std::get<0>(param.param)].name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(param.param) ? "_stdin" : "_file");
                         });

// Offsets past 4 GiB: a sparse file, so that it costs no disk.
TEST(ScanLargeFile, FindsATexturePast4GiB) {
    ScratchDir dir;
    const std::string path = dir.File("big.img");
    const uint64_t at = (uint64_t{1} << 32) + 3;
    TextureSource s = Source(1, 9, 3, 2);
    FillRandomImage(&s, 70);
    Bytes bytes = EncodeTexture(s);
    PutU32(&bytes, 4, uint32_t(bytes.size() - 8));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, off_t(at), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
    mkdir(dir.File("out").c_str(), 0700);
    const std::wstring source = Wide(path);
    const ScanRequest request = {source.c_str(), Wide(dir.File("out/big")), ImageBmp, true, true, 0};
    const ScanReport report = ScanFile(request, {nullptr, nullptr, nullptr});
    EXPECT_EQ(report.fileResult, ConvertOk);
    EXPECT_EQ(report.fileBytes, at + bytes.size());
    EXPECT_EQ(report.converted, 1u);
    EXPECT_EQ(FilesIn(dir.File("out")),
              (std::set<std::string>{"big.100000003.bmp", "big.100000003.pvr"}));
    EXPECT_EQ(ReadBytes(dir.File("out/big.100000003.pvr")), bytes);
    const Bytes out = ReadBytes(dir.File("out/big.100000003.bmp"));
    ASSERT_GE(out.size(), 54u);
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(s, true));
}

TEST(ScanNames, OffsetsTakeMoreDigitsOnlyPast4GiB) {
    EXPECT_EQ(ScanOutputName(L"d/s", 0, L"bmp"), L"d/s.00000000.bmp");
    EXPECT_EQ(ScanOutputName(L"d/s", 0xABCDEF12u, L"pvr"), L"d/s.abcdef12.pvr");
    EXPECT_EQ(ScanOutputName(L"d/s", uint64_t{0x1} << 32 | 0x5, L"bmp"), L"d/s.100000005.bmp");
}

// What a scan tells about each texture comes with its kind, for callers
// that tell failures apart: never from the words of the line.
std::vector<ScanMessage> Told(const ScanRequest& request) {
    std::vector<ScanMessage> told;
    const ScanCallbacks callbacks = {
        [](const ScanMessage& m, void* ctx) { static_cast<std::vector<ScanMessage>*>(ctx)->push_back(m); },
        nullptr, &told};
    ScanFile(request, callbacks);
    return told;
}

TEST(ScanMessages, FailuresAndNotesCarryTheirKind) {
    ScratchDir dir;
    Made m;
    m.Noise(16, 40), m.Texture(Source(6, 1, 8, 8), 41);
    WriteBytes(dir.File("in.bin"), m.file);
    Bytes cut = EncodePvplPalette(1, {1, 2, 3});
    cut.pop_back();
    WriteBytes(dir.File("cut.pvp"), cut);
    mkdir(dir.File("out").c_str(), 0700);
    const std::wstring source = Wide(dir.File("in.bin")), palette = Wide(dir.File("cut.pvp"));
    PaletteCache palettes;
    ScanRequest request = {source.c_str(), Wide(dir.File("out/in")), ImagePng, true, false, 0};
    request.palettes = &palettes;
    std::vector<ScanMessage> told = Told(request);  // no palette beside it: a note
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, ConvertOk);
    EXPECT_EQ(told[0].offset, 16u);
    request.palette = palette.c_str();
    told = Told(request);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, ConvertBadPalette);
    EXPECT_EQ(told[0].line, dir.File("cut.pvp") + ": palette ends early");
    // Both formats, when a folder stands where the picture goes.
    request.palette = nullptr;
    request.prefix = Wide(dir.File("full/in"));
    mkdir(dir.File("full").c_str(), 0700);
    mkdir(dir.File("full/in.00000010.png").c_str(), 0700);
    mkdir(dir.File("full/in.00000010.bmp").c_str(), 0700);
    for (const ImageFormat format : {ImagePng, ImageBmp}) {
        request.format = format;
        told = Told(request);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().kind, ConvertCannotWrite);
        // The output is the file at fault, and the system says why.
        EXPECT_EQ(told.back().line, dir.File(std::string("full/in.00000010.") + (format == ImagePng ? "png" : "bmp")) +
                                        ": cannot be written: " + ErrnoText(EISDIR));
    }
    EXPECT_EQ(palettes.Reads(), 1u);
}

}  // namespace

// ---- the pair finder ---------------------------------------------------------------

namespace {

// The first p in [from, end) with the pair at p and p + 1, one position at a time.
size_t PairByHand(const Bytes& data, size_t from, size_t end, uint8_t a, uint8_t b) {
    for (size_t p = from; p < end; ++p)
        if (data[p] == a && data[p + 1] == b) return p;
    return end;
}

// Bytes of only 'P', 'V' and one other value, so that pairs, lone halves and
// runs of either stand at every place a vector step can cut them.
Bytes PairNoise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    const uint8_t kinds[] = {'P', 'V', 'x', 'x', 'x', 'x', 'x', 'x'};
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = kinds[random() % 8];
    return bytes;
}

}  // namespace

// Every tier this processor runs gives the first pair of every span, the
// first and last positions of a vector step included, and reads no byte past
// data[end]: each buffer is allocated at exactly end + 1 bytes, so the
// sanitizer build sees any read beyond.
TEST(ScanPairs, EveryTierFindsTheFirstPairOfEverySpan) {
    int tiers = 0;
    for (int tier = TierPlain; tier < kKernelTiers; ++tier) {
        const PairFinder find = PairFinderOfTier(KernelTier(tier));
        if (find == nullptr) continue;
        ++tiers;
        SCOPED_TRACE(tier);
        for (size_t end : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(63), size_t(64),
                           size_t(65), size_t(200), size_t(4099)}) {
            for (uint32_t seed = 1; seed <= 40; ++seed) {
                const Bytes data = PairNoise(end + 1, seed * 977 + uint32_t(end));
                const size_t from = seed % 5 == 0 ? 0 : std::min(end, size_t(seed % 70));
                const size_t want = PairByHand(data, from, end, 'P', 'V');
                ASSERT_EQ(find(data.data(), from, end, 'P', 'V'), want) << "end " << end << ", seed " << seed;
            }
        }
    }
    EXPECT_GE(tiers, 1);
}

// A pair whose second byte is data[end] begins at end - 1 and is found; one
// that would begin at end is not, and no pair at all gives end.
TEST(ScanPairs, APairAtTheEndOfTheSpan) {
    struct Case {
        const char* name;
        size_t first;  // where 'P' stands (data is 'x' elsewhere)
        size_t want;
    };
    const size_t kEnd = 130;
    const Case cases[] = {
        {"last position", kEnd - 1, kEnd - 1},
        {"at end itself", kEnd, kEnd},
        {"first position", 0, 0},
        {"just past a 64-byte step", 64, 64},
        {"none", kEnd + 1, kEnd},
    };
    for (int tier = TierPlain; tier < kKernelTiers; ++tier) {
        const PairFinder find = PairFinderOfTier(KernelTier(tier));
        if (find == nullptr) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", tier " + std::to_string(tier));
            Bytes data(kEnd + 2, 'x');
            if (c.first <= kEnd) data[c.first] = 'P', data[c.first + 1] = 'V';
            EXPECT_EQ(find(data.data(), 0, kEnd, 'P', 'V'), c.want);
        }
    }
}
