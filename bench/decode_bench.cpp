// Each decoder path on its largest legal texture, the whole file-to-file
// conversion, and the two floors they are judged against: memcpy of the
// same output size, and reading the same input file plus writing an output
// file of the same size through the same calls, with no decoding.
// bench/ratios.py turns one run's JSON into the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_textures.h"
#include "convert/convert.h"
#include "tests/two_pass/two_pass_decoder.h"

namespace {

const TextureHeader* Header(const std::vector<uint8_t>& file) {
    return reinterpret_cast<const TextureHeader*>(file.data());
}

size_t OutputBytes(const TextureHeader* header) { return size_t(ImageSizeBytes(header)); }

// Output bytes per second, and nanoseconds per output pixel.
void SetCounters(benchmark::State& state, size_t bytes, size_t pixels) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(pixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["output_bytes"] = double(bytes);
}

// One pass of the plan's decoder (tests/two_pass), into a buffer touched
// beforehand so that page faults stay out of the figure.
void BM_Decode(benchmark::State& state, const BenchTexture& texture, PassKind pass) {
    const std::vector<uint8_t> file = MakeBenchTexture(texture);
    const TextureHeader* header = Header(file);
    std::vector<uint8_t> out(OutputBytes(header), 0);
    for (auto _ : state) {
        DecodeTexture(out.data(), header, pass);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, out.size(), size_t(texture.side) * size_t(texture.side));
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, bytes, bytes / 3);
}

// ---- File to file ----------------------------------------------------------

struct BenchFiles {
    std::wstring source, output;
    size_t outputBytes = 0;
};

// The twiddled 1024 by 1024 texture with mip chain, on disk in a fresh
// temporary directory; the output goes next to it.
const BenchFiles& Files() {
    static const BenchFiles files = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("kestrane-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::vector<uint8_t> bytes = MakeBenchTexture(kBenchTextures[0]);
        const fs::path source = dir / "twiddled16.pvr";
        std::FILE* f = std::fopen(source.string().c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return BenchFiles{source.wstring(), (dir / "out.bmp").wstring(),
                          54 + OutputBytes(Header(bytes))};
    }();
    return files;
}

void BM_ConvertFile(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) {
        if (ConvertTextureFile(files.source.c_str(), files.output.c_str(), true) != ConvertOk)
            state.SkipWithError("conversion failed");
    }
    SetCounters(state, files.outputBytes, 1024 * 1024);
}

// What any conversion must do at least: one read of the whole source into
// a buffer of its length, an output buffer, and the three writes into a new
// file that is flushed and moved over the output.
void ReadAndWrite(const BenchFiles& files) {
    HANDLE in = CreateFileW(files.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    DWORD high = 0, done = 0;
    const DWORD length = GetFileSize(in, &high);
    auto* data = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, length));
    ReadFile(in, data, length, &done, nullptr);
    CloseHandle(in);
    const DWORD pixels = DWORD(files.outputBytes - 54);
    auto* image = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, pixels));
    std::memset(image, 0, 54);
    const std::wstring temporary = files.output + L".new";
    HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    WriteFile(out, image, 14, &done, nullptr);
    WriteFile(out, image, 40, &done, nullptr);
    WriteFile(out, image, pixels, &done, nullptr);
    FlushFileBuffers(out);
    CloseHandle(out);
    MoveFileExW(temporary.c_str(), files.output.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    LocalFree(image);
    LocalFree(data);
}

void BM_IoFloor(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) ReadAndWrite(files);
    SetCounters(state, files.outputBytes, 1024 * 1024);
}

void RegisterAll() {
    const BenchTexture* t = kBenchTextures;
    benchmark::RegisterBenchmark("decode/twiddled16_colour", BM_Decode, t[0], ColourPass);
    benchmark::RegisterBenchmark("decode/twiddled16_mask", BM_Decode, t[0], MaskPass);
    for (int i = 1; i < kBenchTextureCount; ++i)
        benchmark::RegisterBenchmark((std::string("decode/") + t[i].name).c_str(), BM_Decode, t[i], ColourPass);
    // YUV 4:2:2 has no target yet: ratios.py shows it beside memcpy alone.
    static const BenchTexture yuv[] = {{"yuv_twiddled", PixelYuv422, DataTwiddled, 1024},
                                       {"yuv_linear", PixelYuv422, DataLinear, 1024}};
    for (const BenchTexture& texture : yuv)
        benchmark::RegisterBenchmark((std::string("layout/") + texture.name).c_str(), BM_Decode, texture,
                                     ColourPass);
    // One memcpy per distinct output size: 24-bit 1024 and 2048, 8-bit, 4-bit.
    for (int64_t bytes : {3 << 20, 12 << 20, 1 << 20, 1 << 19})
        benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->Arg(bytes);
    benchmark::RegisterBenchmark("file/convert", BM_ConvertFile);
    benchmark::RegisterBenchmark("file/io_floor", BM_IoFloor);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Files().source).parent_path(), ignored);
    return 0;
}
