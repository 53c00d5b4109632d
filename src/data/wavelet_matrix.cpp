/*
 * Turns the numbers into one row of bits per binary digit, highest digit first, and answers order
 * queries from the rows alone. Building splits the sequence stably by each digit before the next
 * row is taken. A query follows the same splits with two ranked counts per row, so both must agree
 * on where zeros and ones go.
 */
#include "wavelet_matrix.h"

#include <bit>
#include <utility>

WaveletMatrix::WaveletMatrix(LargeVector<std::uint32_t> values, std::uint32_t bound)
    : size_(values.size()) {
    // The largest number is bound - 1, so a bound of 5 gives three rows; bounds 0 and 1 still get
    // one row.
    const int bits = bound > 1 ? std::bit_width(bound - 1) : 1;
    rows_.resize(std::size_t(bits));
    LargeVector<std::uint32_t> next(values.size());
    for (int level = 0; level < bits; ++level) {
        const int bit = bits - 1 - level;
        Row& row = rows_[std::size_t(level)];
        // The extra block lets ones(size_) find a block when size_ is a multiple of 512, as a run
        // ending at the last number requires.
        row.blocks.resize(size_ / 512 + 1);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            if ((values[i] >> bit) & 1u)
                row.blocks[i / 512].words[(i / 64) % 8] |= std::uint64_t(1) << (i % 64);
            else
                ++zeros;
        }
        std::uint64_t ones = 0;
        for (Block& block : row.blocks) {
            block.before = ones;
            for (const std::uint64_t word : block.words)
                ones += std::uint64_t(std::popcount(word));
        }
        row.zeros = zeros;
        // The next row sees the numbers with a zero here first, then those
        // with a one, each in the order they had.
        std::size_t zero = 0;
        std::size_t one = zeros;
        for (std::size_t i = 0; i < size_; ++i)
            next[((values[i] >> bit) & 1u) ? one++ : zero++] = values[i];
        std::swap(values, next);
    }
}

std::size_t WaveletMatrix::Row::ones(std::size_t position) const {
    const Block& block = blocks[position / 512];
    std::uint64_t count = block.before;
    const std::size_t word = (position / 64) % 8;
    for (std::size_t w = 0; w < word; ++w)
        count += std::uint64_t(std::popcount(block.words[w]));
    const std::size_t bit = position % 64;
    // The shift drops the bits at and above the position. For bit 0 it would be a shift by 64,
    // which is undefined, hence the guard.
    if (bit != 0)
        count += std::uint64_t(std::popcount(block.words[word] << (64 - bit)));
    return std::size_t(count);
}

std::uint32_t WaveletMatrix::kthSmallest(std::size_t first, std::size_t last, std::size_t k) const {
    std::uint32_t value = 0;
    const int bits = int(rows_.size());
    for (int level = 0; level < bits; ++level) {
        const Row& row = rows_[std::size_t(level)];
        const std::size_t onesBeforeFirst = row.ones(first);
        const std::size_t onesBeforeLast = row.ones(last);
        const std::size_t zerosBeforeFirst = first - onesBeforeFirst;
        const std::size_t zerosBeforeLast = last - onesBeforeLast;
        const std::size_t zeros = zerosBeforeLast - zerosBeforeFirst;
        // For 2, 0, 3, 1 over [0, 4) with k = 2, the first row has two zeros, so k becomes 0, the
        // run [2, 4) and value 2; the next row keeps the zero, giving 2.
        if (k < zeros) {
            first = zerosBeforeFirst;
            last = zerosBeforeLast;
        } else {
            k -= zeros;
            first = row.zeros + onesBeforeFirst;
            last = row.zeros + onesBeforeLast;
            value |= std::uint32_t(1) << (bits - 1 - level);
        }
    }
    return value;
}

std::size_t WaveletMatrix::bytes() const {
    std::size_t total = 0;
    for (const Row& row : rows_)
        total += row.blocks.capacity() * sizeof(Block);
    return total;
}
