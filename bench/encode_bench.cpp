// Time and quality of each encoder effort on made 1024 x 1024 pictures:
// smooth gradients, a sharp-edged sprite with alpha, noise. Every run is one
// whole EncodeTexture call; the PSNR of the result, read back at full range
// by tests/model/read_back.h, goes out as a counter. bench/encode_goals.py turns
// one run's JSON into the table and the verdicts. Beside them, each path of
// the nearest-code search on the same work, to show what vectorising buys.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "encode/internal.h"
#include "tests/model/pictures.h"
#include "tests/model/read_back.h"

namespace {

enum { kSide = 1024 };

struct Case {
    const char* picture;
    const char* layout;
    EncodeLayout layoutCode;
    int pixelFormat;
};

const std::vector<uint8_t>& Picture(const std::string& name) {
    static const std::vector<uint8_t> gradient = GradientPicture(kSide, kSide);
    static const std::vector<uint8_t> sprite = SpritePicture(kSide, kSide);
    static const std::vector<uint8_t> noise = NoisePicture(kSide, kSide, 1);
    return name == "gradient" ? gradient : name == "sprite" ? sprite : noise;
}

void BM_Encode(benchmark::State& state, Case c, EncodeEffort effort) {
    const std::vector<uint8_t>& picture = Picture(c.picture);
    EncodeOptions o;
    o.layout = c.layoutCode, o.pixelFormat = c.pixelFormat, o.effort = effort;
    EncodedTexture e;
    for (auto _ : state) {
        e = EncodeTexture(o, {picture.data(), kSide, kSide});
        benchmark::DoNotOptimize(e.texture.data());
    }
    if (!e.ok) return state.SkipWithError(e.reason.c_str());
    const PaletteReadBack palette = ReadBackPalette(e.palette);
    const TextureReadBack back = ReadBackTexture(e.texture, &palette);
    if (!back.ok) return state.SkipWithError(back.error.c_str());
    // Alpha counts where the format keeps it.
    const bool alpha = c.pixelFormat != PixelRgb565 && (palette.encoding != kPalette565 || !palette.ok);
    state.counters["psnr_db"] = Psnr(picture, back.rgba, alpha);
}

// 4096 random vectors against 256 random codes: blocks with alpha (16
// values), without (12), and colours (4).
void BM_Search(benchmark::State& state, SearchPath path, int dims) {
    if (!SearchPathAvailable(path)) return state.SkipWithError("not on this processor");
    const size_t count = 4096;
    const int codes = 256;
    std::vector<int16_t> vectors(count * size_t(dims)), book(size_t(codes) * size_t(dims));
    uint32_t s = 7;
    for (std::vector<int16_t>* v : {&vectors, &book})
        for (int16_t& x : *v) s = s * 1103515245u + 12345u, x = int16_t(s >> 24);
    const SearchCodes prepared = PrepareCodes(book.data(), codes, dims);
    std::vector<uint32_t> index(count), distance(count);
    for (auto _ : state) {
        NearestBy(path, prepared, vectors.data(), count, index.data(), distance.data(), nullptr);
        benchmark::DoNotOptimize(index.data());
    }
    state.counters["ns_per_vector_code"] = benchmark::Counter(
        double(count) * codes * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Register() {
    const std::pair<const char*, SearchPath> paths[] = {
        {"plain", kSearchPlain}, {"sse2", kSearchSse2}, {"avx2", kSearchAvx2}};
    for (int dims : {16, 12, 4})
        for (const auto& p : paths)
            benchmark::RegisterBenchmark(
                ("search/" + std::to_string(dims) + "/" + p.first).c_str(), BM_Search, p.second, dims)
                ->Unit(benchmark::kMicrosecond);
    const Case cases[] = {
        {"gradient", "vq", EncodeVq, PixelRgb565},          {"sprite", "vq", EncodeVq, PixelArgb4444},
        {"noise", "vq", EncodeVq, PixelRgb565},             {"gradient", "small-vq", EncodeSmallVq, PixelRgb565},
        {"sprite", "small-vq", EncodeSmallVq, PixelArgb4444}, {"noise", "small-vq", EncodeSmallVq, PixelRgb565},
        {"gradient", "index8", EncodeTwiddled, PixelIndex8}, {"sprite", "index8", EncodeTwiddled, PixelIndex8},
        {"noise", "index8", EncodeTwiddled, PixelIndex8}, {"gradient", "index4", EncodeTwiddled, PixelIndex4},
        {"sprite", "index4", EncodeTwiddled, PixelIndex4}, {"noise", "index4", EncodeTwiddled, PixelIndex4},
    };
    const char* const efforts[] = {"fast", "normal", "max"};
    for (const Case& c : cases)
        for (int e = 0; e < 3; ++e)
            benchmark::RegisterBenchmark(
                ("encode/" + std::string(c.picture) + "/" + c.layout + "/" + efforts[e]).c_str(),
                BM_Encode, c, EncodeEffort(e))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
