#pragma once

#include "large_allocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A sequence of numbers that tells, for any run of its positions, the k-th
// smallest number in the run, in as many steps as the numbers have bits
// however long the run is: a wavelet matrix. Each bit of the numbers, the
// highest first, has a row of bits; a row holds that bit of every number,
// in the order the rows above leave them (those with a zero first, each
// group keeping its order), and counts its ones as it goes, so that where a
// run of positions goes next is two counts away.
//
// Built once, then only read: any number of threads may read it.
class WaveletMatrix {
  public:
    WaveletMatrix() = default;
    // Over `values`, each below `bound`.
    WaveletMatrix(LargeVector<std::uint32_t> values, std::uint32_t bound);

    std::size_t size() const { return size_; }
    // The k-th smallest (from 0) of the numbers at positions [first, last);
    // k < last - first <= size().
    std::uint32_t kthSmallest(std::size_t first, std::size_t last, std::size_t k) const;

    // Bytes held, for measuring.
    std::size_t bytes() const;

  private:
    // 512 bits with the count of ones before them.
    struct Block {
        std::uint64_t before = 0;
        std::uint64_t words[8] = {};
    };
    struct Row {
        LargeVector<Block> blocks;
        std::size_t zeros = 0; // numbers with a zero here: where the ones go on from
        // Ones at positions [0, position).
        std::size_t ones(std::size_t position) const;
    };

    std::size_t size_ = 0;
    std::vector<Row> rows_; // the highest bit first
};
