#pragma once

// The long enumerations (every power-cut state of every cut, a hundred
// thousand games read back) run whole in the main tree. The sanitizer tree,
// where each case costs several times as much and whose purpose is to catch
// memory faults on the same paths, walks a seeded sample of the same cases
// instead: what the main tree checks stays whole, and each sanitizer run
// samples other cases. The seed is printed; ZENTORRA_SWEEP_SEED replays it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

class Sweep {
  public:
    // `share` of the cases is taken in the sample: one in `share`.
    explicit Sweep(const char* what, std::size_t share) : share_(share) {
#ifdef ZENTORRA_SAMPLED_SWEEPS
        sampled_ = true;
        if (const char* given = std::getenv("ZENTORRA_SWEEP_SEED"))
            seed_ = std::strtoull(given, nullptr, 10);
        else
            seed_ = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::printf("%s: a sample of one case in %zu, ZENTORRA_SWEEP_SEED=%llu\n", what, share_,
                    static_cast<unsigned long long>(seed_));
#else
        (void)what;
#endif
    }

    bool sampled() const {
        return sampled_;
    }

    // Whether case `n` is run: always in a full sweep; in a sample, as the
    // seed decides, about one in `share`, the first case always.
    bool take(std::uint64_t n) const {
        if (!sampled_ || n == 0)
            return true;
        std::uint64_t h = (seed_ ^ (n * 0x9E3779B97F4A7C15ULL)) + 0x632BE59BD9B4E019ULL;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return (h ^ (h >> 31)) % share_ == 0;
    }

  private:
    std::size_t share_;
    bool sampled_ = false;
    std::uint64_t seed_ = 0;
};

} // namespace testsupport
