// Time and quality of each encoder effort on made 1024 x 1024 pictures:
// smooth gradients, a sharp-edged sprite with alpha, noise. Every run is one
// whole EncodeTexture call; the PSNR of the result, read back at full range
// by tools/encode_check, goes out as a counter. bench/encode_goals.py turns
// one run's JSON into the table and the verdicts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "encode/encode.h"
#include "tools/encode_check.h"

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
    const bool alpha = c.pixelFormat != kPixel565 && (palette.encoding != 1 || !palette.ok);
    state.counters["psnr_db"] = Psnr(picture, back.rgba, alpha);
}

void Register() {
    const Case cases[] = {
        {"gradient", "vq", EncodeVq, kPixel565},          {"sprite", "vq", EncodeVq, kPixel4444},
        {"noise", "vq", EncodeVq, kPixel565},             {"gradient", "small-vq", EncodeSmallVq, kPixel565},
        {"sprite", "small-vq", EncodeSmallVq, kPixel4444}, {"noise", "small-vq", EncodeSmallVq, kPixel565},
        {"gradient", "index8", EncodeTwiddled, kPixelIndex8}, {"sprite", "index8", EncodeTwiddled, kPixelIndex8},
        {"noise", "index8", EncodeTwiddled, kPixelIndex8}, {"gradient", "index4", EncodeTwiddled, kPixelIndex4},
        {"sprite", "index4", EncodeTwiddled, kPixelIndex4}, {"noise", "index4", EncodeTwiddled, kPixelIndex4},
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
