// The palettes of a run: each file read once, by however many threads ask
// for it, its colours or its failure handed to every later texture; and
// no more of them held than the bound.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "convert/palette_cache.h"
#include "tests/model/palette_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A JASC palette whose first entry is (first, 2, 3).
Bytes Jasc(int first) {
    return EncodeJascPalette({{uint8_t(first), 2, 3, 255}, {4, 5, 6, 255}});
}

TEST(PaletteCache, ReadsEachFileOnceAndKeepsWhatItRead) {
    ScratchDir dir;
    WriteBytes(dir.File("p.pal"), Jasc(1));
    Bytes cut = EncodePvplPalette(1, {1, 2, 3, 4});
    cut.pop_back();
    WriteBytes(dir.File("cut.pvp"), cut);
    PaletteCache cache;
    for (int i = 0; i < 5; ++i) {
        const auto good = cache.Get(Wide(dir.File("p.pal")));
        ASSERT_EQ(good->result, ConvertOk);
        ASSERT_EQ(good->palette.entries.size(), 2u);
        EXPECT_EQ(good->palette.entries[0].r, 1);
        const auto bad = cache.Get(Wide(dir.File("cut.pvp")));
        EXPECT_EQ(bad->result, ConvertBadPalette);
        EXPECT_EQ(bad->reason, "palette ends early");
        const auto missing = cache.Get(Wide(dir.File("none.pvp")));
        EXPECT_EQ(missing->result, ConvertBadPalette);
        EXPECT_EQ(missing->reason, "cannot be opened: " + ErrnoText(ENOENT));
        // What was read stays, for the whole run.
        WriteBytes(dir.File("p.pal"), Jasc(9));
    }
    EXPECT_EQ(cache.Reads(), 3u);
}

struct Shared {
    PaletteCache* cache;
    std::wstring paths[3];
    std::vector<std::shared_ptr<const LoadedPalette>> got[8];
};

struct Asker {
    Shared* shared;
    int index;
};

DWORD AskMany(LPVOID parameter) {
    const auto* asker = static_cast<const Asker*>(parameter);
    for (int i = 0; i < 60; ++i)
        asker->shared->got[asker->index].push_back(
            asker->shared->cache->Get(asker->shared->paths[(i + asker->index) % 3]));
    return 0;
}

TEST(PaletteCache, ThreadsShareOneReadOfEachFile) {
    ScratchDir dir;
    PaletteCache cache;
    Shared shared{&cache, {}, {}};
    for (int p = 0; p < 3; ++p) {
        const std::string name = dir.File("p" + std::to_string(p) + ".pal");
        WriteBytes(name, Jasc(10 + p));
        shared.paths[p] = Wide(name);
    }
    Asker askers[8];
    HANDLE threads[8];
    for (int t = 0; t < 8; ++t) {
        askers[t] = {&shared, t};
        threads[t] = CreateThread(nullptr, 0, AskMany, &askers[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    EXPECT_EQ(cache.Reads(), 3u);
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(shared.got[t].size(), 60u);
        for (int i = 0; i < 60; ++i) {
            const int p = (i + t) % 3;
            // The one read of that file, not a copy of another's.
            EXPECT_EQ(shared.got[t][size_t(i)], shared.got[0][size_t(p)]);
            EXPECT_EQ(shared.got[t][size_t(i)]->palette.entries.at(0).r, 10 + p);
        }
    }
}

// A batch whose textures each have their own palette keeps only the last
// few: the one used longest ago goes first.
TEST(PaletteCache, HoldsNoMoreThanItsBound) {
    ScratchDir dir;
    PaletteCache cache;
    const size_t bound = PaletteCache::kCachedPalettes;
    std::vector<std::wstring> paths;
    for (size_t p = 0; p <= bound; ++p) {
        const std::string name = dir.File("p" + std::to_string(p) + ".pal");
        WriteBytes(name, Jasc(int(p)));
        paths.push_back(Wide(name));
    }
    for (size_t p = 0; p < bound; ++p) cache.Get(paths[p]);
    cache.Get(paths[0]);      // now the latest used; paths[1] the oldest
    cache.Get(paths[bound]);  // one more than the bound: paths[1] is given up
    EXPECT_EQ(cache.Reads(), bound + 1);
    cache.Get(paths[0]);
    cache.Get(paths[bound]);
    EXPECT_EQ(cache.Reads(), bound + 1);
    EXPECT_EQ(cache.Get(paths[1])->palette.entries.at(0).r, 1);
    EXPECT_EQ(cache.Reads(), bound + 2);
}

}  // namespace
