#pragma once

#include "large_allocator.h"

#include <QLocale>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct UCollator;

// The order of game names: the locale's collation with letter case ignored
// (differences of accent still count), equal names in table order.
//
// Asking the collation library for a sort key costs about as much as reading
// a row from the file, a million times over for a large table. Most names are
// plain ASCII, and for those the collation is a fixed rank a character,
// which this class reads from the library once: every character of the
// locale's rules compared alone and in pairs, and refused (falling back to
// the library for every name) as soon as the locale joins or splits ASCII
// characters (contractions such as "ch", expansions), weighs ASCII accents
// or case, or compares digits as numbers. Names with other characters go to
// the library.
//
// Not thread-safe: each thread collates with an object of its own.
class Collation {
  public:
    using Record = std::uint32_t;
    // The name of record r as UTF-8, valid while the sort runs.
    using NameOf = std::function<std::string_view(Record)>;

    explicit Collation(const QLocale& locale = QLocale());
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    const QLocale& locale() const { return locale_; }

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // `a` before `b`, equal names in record order.
    bool before(std::string_view a, Record ra, std::string_view b, Record rb) const {
        const int c = compare(a, b);
        return c < 0 || (c == 0 && ra < rb);
    }

    // A number that orders plain ASCII names without reading them again:
    // their ranks (one byte a character) from the `depth` times eighth on,
    // eight of them, the first in the highest byte, zeros after the end. A
    // name whose head is smaller sorts before one whose head is larger;
    // equal heads whose last byte is zero hold both names whole (equal
    // names). noHead: a name the ranks cannot place (compare it instead).
    static constexpr std::uint64_t noHead = ~std::uint64_t(0);
    std::uint64_t head(std::string_view utf8, std::size_t depth = 0) const;

    // Sorts `records` by their names, equal names in record order. `heads`,
    // when given, holds head(name) of every record, by record.
    void sort(LargeVector<Record>& records, const NameOf& nameOf,
              const LargeVector<std::uint64_t>* heads = nullptr) const;

    // Whether ASCII names are collated without the library (for tests).
    bool hasAsciiRanks() const { return asciiRanks_.has_value(); }

  private:
    struct Headed {
        std::uint64_t head;
        Record record;
    };
    void sortHeaded(LargeVector<Headed>::iterator begin, LargeVector<Headed>::iterator end,
                    std::size_t depth, const NameOf& nameOf) const;
    void sortByLibrary(LargeVector<Record>& records, const NameOf& nameOf) const;
    std::optional<std::array<std::uint8_t, 128>> readAsciiRanks() const;

    QLocale locale_;
    std::unique_ptr<UCollator, void (*)(UCollator*)> collator_;
    // Rank of each ASCII character; 0: ignored by the collation.
    std::optional<std::array<std::uint8_t, 128>> asciiRanks_;
};
