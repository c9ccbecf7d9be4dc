// The thumbnail reduction of the largest texture the decoders take, 2048
// by 2048 RGBA with pseudo-random texels and alpha, to the sizes file
// managers ask for (128 normal, 256 large, 512 x-large, 1024 xx-large).
//   build-bench/bench/kestrane-bench-thumbnail
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "convert/thumbnail.h"

namespace {

void BM_Thumbnail(benchmark::State& state) {
    const int side = 2048, target = int(state.range(0));
    std::vector<uint8_t> source(size_t(side) * side * 4);
    std::mt19937 random(1);
    for (uint8_t& byte : source) byte = uint8_t(random());
    ThumbnailImage thumb;
    for (auto _ : state) {
        MakeThumbnail(source.data(), side, side, target, &thumb);
        benchmark::DoNotOptimize(thumb.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Thumbnail)->Name("thumbnail/2048")->Arg(128)->Arg(256)->Arg(512)->Arg(1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
