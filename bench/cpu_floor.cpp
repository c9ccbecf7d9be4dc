// The machine's own ceiling for a batch's speed-up: UNITS equal pieces of
// pure arithmetic (no memory, no system calls) shared by THREADS threads, each
// taking the next piece not yet taken, as the batch's workers take files.
// Timed from outside by bench/batch.sh, one thread against several; on a
// shared or throttled machine this ratio is what -j N against -j 1 can reach
// at best.
//   kestrane-bench-cpu-floor THREADS UNITS
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// About a batch file's worth of work (tens of microseconds); the result is
// printed so that the loop cannot be left out.
uint64_t Unit(uint64_t seed) {
    uint64_t x = seed | 1;
    for (int i = 0; i < 20000; ++i) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrane-bench-cpu-floor THREADS UNITS\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const long units = std::atol(argv[2]);
    if (threads < 1 || threads > 256 || units < 1) return 2;
    std::atomic<long> next{0};
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            uint64_t own = 0;
            for (long i; (i = next.fetch_add(1)) < units;) own += Unit(uint64_t(i));
            sum += own;
        });
    for (std::thread& t : pool) t.join();
    std::printf("%llu\n", static_cast<unsigned long long>(sum.load()));
    return 0;
}
