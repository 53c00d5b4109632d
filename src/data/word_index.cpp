#include "word_index.h"

#include <algorithm>
#include <bit>
#include <future>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <queue>
#include <string>
#include <unordered_map>

namespace {

// Pages each thread reads under one hold of the file's lock: a few
// milliseconds' work, what a save may wait for.
constexpr std::size_t piecePages = 96;

constexpr std::uint32_t fieldCodes = gameFieldCount + 1; // a field, or "several"
constexpr std::uint32_t severalFields = gameFieldCount;
constexpr std::uint32_t allFields = (std::uint32_t(1) << gameFieldCount) - 1;

// The fields' bits as a list stores them: the eight descriptions lowest, so
// that a word in all of them (a description that repeats) takes two bytes.
std::uint32_t storedMask(std::uint32_t fields) {
    return ((fields >> 9) | (fields << 9)) & allFields;
}
std::uint32_t fieldsOf(std::uint32_t stored) {
    return storedMask(stored); // the rotation by half is its own inverse
}

void putNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

std::uint32_t takeNumber(const std::uint8_t*& at) {
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::uint32_t(byte & 0x7F) << shift;
        if (byte < 0x80 || shift >= 28)
            return value;
    }
}

// The build frees millions of small lists that the allocator would keep for
// itself, counted in the program's memory, long after the build.
void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::uint32_t packPlace(jet::RowRef where) {
    return where.page << 8 | where.row;
}

// One word's list in one segment while the segment is read: the game being
// read is kept apart until the next game that holds the word, so that all
// its fields go into one entry.
struct ListBuilder {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pendingGame = 0;
    std::uint32_t pendingFields = 0;
    std::uint32_t lastWritten = 0;

    void add(std::uint32_t game, std::uint32_t fieldBit) {
        if (pendingFields != 0 && pendingGame != game)
            flush();
        pendingGame = game;
        pendingFields |= fieldBit;
    }
    void flush() {
        if (pendingFields == 0)
            return;
        const std::uint32_t distance = pendingGame - lastWritten;
        if (std::has_single_bit(pendingFields)) {
            putNumber(bytes,
                      distance * fieldCodes + std::uint32_t(std::countr_zero(pendingFields)));
        } else {
            putNumber(bytes, distance * fieldCodes + severalFields);
            putNumber(bytes, storedMask(pendingFields));
        }
        lastWritten = pendingGame;
        pendingFields = 0;
    }
};

// What one thread read: its rows' places and, for each distinct word, its list.
struct PartRead {
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<const std::string*> names; // by id
    std::vector<ListBuilder> lists;        // by id
    std::vector<std::uint32_t> places;
    std::vector<std::uint32_t> sorted; // ids in the order of their words
    std::string buffer;
    std::string key;
};

} // namespace

WordIndex::Hit WordIndex::Found::at(std::size_t i) const {
    const std::size_t part =
        std::size_t(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
    const std::size_t before = part == 0 ? 0 : ends_[part - 1];
    const std::uint32_t packed = parts_[part][i - before];
    return {packed >> 5, GameField(packed & 31)};
}

void WordIndex::Found::leaveOut(std::span<const Game> games) {
    for (const Game game : games)
        for (std::vector<std::uint32_t>& part : parts_) {
            if (part.empty() || (part.front() >> 5) > game || (part.back() >> 5) < game)
                continue;
            const auto at = std::lower_bound(part.begin(), part.end(), game << 5);
            if (at != part.end() && (*at >> 5) == game)
                part.erase(at);
            break;
        }
    std::size_t total = 0;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
        total += parts_[p].size();
        ends_[p] = total;
    }
}

std::unique_ptr<WordIndex> WordIndex::build(const jet::Table& table,
                                            std::span<const std::size_t, gameFieldCount> columns,
                                            int threads, const std::atomic<bool>& stop,
                                            const Turns& turns) {
    const std::size_t partCount = std::size_t(std::clamp(threads, 1, 64));
    std::vector<PartRead> parts(partCount);
    std::vector<jet::Table::Visitor> visitors;
    for (PartRead& part : parts)
        visitors.push_back([&part, &stop](const jet::RowView& row) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const auto game = std::uint32_t(part.places.size());
            part.places.push_back(packPlace(row.ref));
            for (std::size_t f = 0; f < row.cells.size() && f < std::size_t(gameFieldCount); ++f) {
                if (row.cells[f].null)
                    continue;
                const std::uint32_t bit = std::uint32_t(1) << f;
                words::forEachWord(row.cells[f].text, part.buffer, [&](std::string_view word) {
                    part.key.assign(word);
                    auto found = part.ids.find(part.key);
                    if (found == part.ids.end()) {
                        found = part.ids.emplace(part.key, std::uint32_t(part.lists.size())).first;
                        part.names.push_back(&found->first);
                        part.lists.emplace_back();
                    }
                    part.lists[found->second].add(game, bit);
                });
            }
        });
    {
        // Part p reads the p-th run of the table's pages, a piece of it at a
        // time: between pieces no lock is held, so a save of ours waits for
        // one piece (milliseconds), never for the whole table. What a save
        // changes meanwhile is the finder's to answer for, by the row's place.
        const std::vector<std::uint32_t> pages = table.dataPages();
        const std::span<const std::uint32_t> all(pages);
        std::vector<std::size_t> at(partCount);
        std::vector<std::size_t> ends(partCount);
        for (std::size_t p = 0; p < partCount; ++p) {
            at[p] = pages.size() * p / partCount;
            ends[p] = pages.size() * (p + 1) / partCount;
        }
        const std::span<const std::size_t> only(columns.data(), columns.size());
        std::vector<std::span<const std::uint32_t>> runs(partCount);
        for (;;) {
            bool more = false;
            for (std::size_t p = 0; p < partCount; ++p) {
                const std::size_t count = std::min(piecePages, ends[p] - at[p]);
                runs[p] = all.subspan(at[p], count);
                at[p] += count;
                more = more || count > 0;
            }
            if (!more || stop)
                break;
            if (turns.take)
                turns.take();
            try {
                table.scanRuns(only, runs, visitors);
            } catch (...) {
                if (turns.give)
                    turns.give();
                throw;
            }
            if (turns.give)
                turns.give();
        }
    }
    if (stop)
        return nullptr;

    // Each part's words in order, on the part's own thread.
    {
        std::vector<std::future<void>> sorting;
        for (PartRead& part : parts)
            sorting.push_back(std::async(std::launch::async, [&part] {
                for (ListBuilder& list : part.lists)
                    list.flush();
                part.sorted.resize(part.lists.size());
                for (std::uint32_t i = 0; i < part.sorted.size(); ++i)
                    part.sorted[i] = i;
                std::sort(part.sorted.begin(), part.sorted.end(),
                          [&part](std::uint32_t a, std::uint32_t b) {
                              return *part.names[a] < *part.names[b];
                          });
            }));
        for (auto& done : sorting)
            done.get();
    }

    // The parts' words merged into one list; each part learns the number of
    // each of its words there.
    auto index = std::make_unique<WordIndex>();
    std::vector<std::vector<std::uint32_t>> numbers(partCount);
    {
        struct Next {
            const std::string* name;
            std::size_t part;
            std::size_t at;
        };
        const auto later = [](const Next& a, const Next& b) {
            return *a.name != *b.name ? *a.name > *b.name : a.part > b.part;
        };
        std::priority_queue<Next, std::vector<Next>, decltype(later)> heads(later);
        for (std::size_t p = 0; p < partCount; ++p) {
            numbers[p].resize(parts[p].lists.size());
            if (!parts[p].sorted.empty())
                heads.push({parts[p].names[parts[p].sorted[0]], p, 0});
        }
        index->wordStarts_.push_back(0);
        const std::string* last = nullptr;
        while (!heads.empty()) {
            const Next next = heads.top();
            heads.pop();
            if (!last || *last != *next.name) {
                index->wordText_.insert(index->wordText_.end(), next.name->begin(),
                                        next.name->end());
                index->wordStarts_.push_back(std::uint32_t(index->wordText_.size()));
                last = next.name;
            }
            PartRead& part = parts[next.part];
            numbers[next.part][part.sorted[next.at]] = std::uint32_t(index->wordStarts_.size() - 2);
            if (next.at + 1 < part.sorted.size())
                heads.push({part.names[part.sorted[next.at + 1]], next.part, next.at + 1});
        }
    }

    // The words' texts are in the merged list now: each part's own copies go.
    for (PartRead& part : parts) {
        std::unordered_map<std::string, std::uint32_t>().swap(part.ids);
        std::vector<const std::string*>().swap(part.names);
    }
    giveBackFreedMemory();

    // Each part becomes a segment, its lists moved into one block, one part
    // after another: a part's lists, once moved, go back to the system
    // before the next part's block is made, so that the build never holds
    // every list twice (the index would be built at three times its size).
    index->segments_.resize(partCount);
    for (std::size_t p = 0; p < partCount; ++p) {
        PartRead& part = parts[p];
        Segment& segment = index->segments_[p];
        segment.games = Game(part.places.size());
        std::size_t total = 0;
        for (const ListBuilder& list : part.lists)
            total += list.bytes.size();
        segment.lists.reserve(total);
        segment.words.reserve(part.sorted.size());
        segment.listStarts.reserve(part.sorted.size() + 1);
        for (const std::uint32_t id : part.sorted) {
            segment.words.push_back(numbers[p][id]);
            segment.listStarts.push_back(std::uint32_t(segment.lists.size()));
            std::vector<std::uint8_t>& bytes = part.lists[id].bytes;
            segment.lists.insert(segment.lists.end(), bytes.begin(), bytes.end());
            std::vector<std::uint8_t>().swap(bytes);
        }
        segment.listStarts.push_back(std::uint32_t(segment.lists.size()));
        std::vector<ListBuilder>().swap(part.lists);
        std::vector<std::uint32_t>().swap(part.sorted);
        std::vector<std::uint32_t>().swap(numbers[p]);
        giveBackFreedMemory();
    }
    for (std::size_t p = 0; p < partCount; ++p) {
        index->segments_[p].first = Game(index->places_.size());
        index->places_.insert(index->places_.end(), parts[p].places.begin(), parts[p].places.end());
    }
    parts.clear();
    giveBackFreedMemory();
    index->wordText_.shrink_to_fit();
    index->wordStarts_.shrink_to_fit();
    return index;
}

jet::RowRef WordIndex::place(Game game) const {
    const std::uint32_t packed = places_[game];
    return {packed >> 8, std::uint8_t(packed & 0xFF)};
}

std::optional<WordIndex::Game> WordIndex::gameAt(jet::RowRef where) const {
    const std::uint32_t packed = packPlace(where);
    const auto found = std::lower_bound(places_.begin(), places_.end(), packed);
    if (found != places_.end() && *found == packed)
        return Game(found - places_.begin());
    // Rows in an order of their own: looked for one by one.
    const auto any = std::find(places_.begin(), places_.end(), packed);
    if (any != places_.end())
        return Game(any - places_.begin());
    return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> WordIndex::wordsBeginning(std::string_view prefix) const {
    std::uint32_t low = 0;
    std::uint32_t high = std::uint32_t(distinctWords());
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (word(middle) < prefix)
            low = middle + 1;
        else
            high = middle;
    }
    std::uint32_t end = low;
    high = std::uint32_t(distinctWords());
    while (end < high) {
        const std::uint32_t middle = end + (high - end) / 2;
        if (word(middle).starts_with(prefix))
            end = middle + 1;
        else
            high = middle;
    }
    return {low, end};
}

void WordIndex::findIn(const Segment& segment,
                       std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                       std::vector<std::uint32_t>& out, Game limit) const {
    // By game of the segment: the fields that hold the first word (zero once
    // a later word is missing), the fields that hold every word so far, and
    // those of the word being read.
    const Game games = std::min(limit, segment.games);
    std::vector<std::uint32_t> first(games);
    std::vector<std::uint32_t> every;
    std::vector<std::uint32_t> current;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::vector<std::uint32_t>& marks = i == 0 ? first : current;
        if (i == 1)
            current.resize(games);
        if (i > 0)
            std::fill(current.begin(), current.end(), 0);
        const auto from =
            std::lower_bound(segment.words.begin(), segment.words.end(), ranges[i].first);
        const auto to = std::lower_bound(from, segment.words.end(), ranges[i].second);
        if (from == to)
            return;
        for (auto w = from; w != to; ++w) {
            const std::size_t at = std::size_t(w - segment.words.begin());
            const std::uint8_t* p = segment.lists.data() + segment.listStarts[at];
            const std::uint8_t* end = segment.lists.data() + segment.listStarts[at + 1];
            std::uint32_t game = 0;
            while (p < end) {
                const std::uint32_t code = takeNumber(p);
                game += code / fieldCodes;
                const std::uint32_t field = code % fieldCodes;
                const std::uint32_t fields =
                    field == severalFields ? fieldsOf(takeNumber(p)) : std::uint32_t(1) << field;
                // A list runs in the order of the games.
                if (game >= games)
                    break;
                marks[game] |= fields;
            }
        }
        if (i == 0) {
            // One word alone holds every word wherever it is: nothing to copy.
            if (ranges.size() > 1)
                every = first;
        } else {
            for (std::size_t g = 0; g < games; ++g) {
                if (current[g] == 0)
                    first[g] = 0;
                every[g] &= current[g];
            }
        }
    }
    const std::vector<std::uint32_t>& all = ranges.size() > 1 ? every : first;
    out.reserve(std::size_t(
        std::count_if(first.begin(), first.end(), [](std::uint32_t f) { return f != 0; })));
    for (std::size_t g = 0; g < games; ++g)
        if (first[g] != 0) {
            const auto field = words::WordQuery::fieldToShow(all[g], first[g]);
            out.push_back((segment.first + std::uint32_t(g)) << 5 | std::uint32_t(*field));
        }
}

WordIndex::Found WordIndex::find(const words::WordQuery& query, std::optional<Game> before) const {
    Found found;
    if (query.isEmpty())
        return found;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const std::string& w : query.words()) {
        ranges.push_back(wordsBeginning(w));
        if (ranges.back().first == ranges.back().second)
            return found;
    }
    found.parts_.resize(segments_.size());
    // The games of a segment below the bound, by their number within it.
    const auto limitIn = [&](const Segment& s) -> Game {
        if (!before || *before >= s.first + s.games)
            return s.games;
        return *before > s.first ? *before - s.first : 0;
    };
    // Every segment at once, the first on this thread.
    std::vector<std::future<void>> others;
    for (std::size_t s = 1; s < segments_.size(); ++s)
        if (segments_[s].games > 0 && limitIn(segments_[s]) > 0)
            others.push_back(std::async(std::launch::async, [&, s] {
                findIn(segments_[s], ranges, found.parts_[s], limitIn(segments_[s]));
            }));
    if (!segments_.empty())
        findIn(segments_[0], ranges, found.parts_[0], limitIn(segments_[0]));
    for (auto& done : others)
        done.get();
    std::size_t total = 0;
    for (const auto& part : found.parts_) {
        total += part.size();
        found.ends_.push_back(total);
    }
    return found;
}

std::size_t WordIndex::bytes() const {
    std::size_t total = wordText_.capacity() + wordStarts_.capacity() * 4 + places_.capacity() * 4;
    for (const Segment& s : segments_)
        total += s.words.capacity() * 4 + s.listStarts.capacity() * 4 + s.lists.capacity();
    return total;
}

int WordIndex::threadsFor(std::uint64_t games) {
    constexpr std::uint64_t gamesPerThread = 200'000;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t wanted = 1 + games / gamesPerThread;
    return int(std::clamp<std::uint64_t>(std::min<std::uint64_t>(cores - 1, wanted), 1, 16));
}
