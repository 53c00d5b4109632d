#pragma once

#include "jet/read/database.h"
#include "word_match.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The words of every field of every game of a table, for finding games by
// the words they hold (WordQuery's rules). Games are numbered in table order
// from 0, and each number knows its row's place in the file.
//
// The index is cut into segments of consecutive games, one a thread while it
// is built and while it is searched. There is one list of distinct folded
// words, sorted, and each segment holds, for each word it has, the games of
// the segment that hold the word with the fields they hold it in: a game
// number as the distance from the game before, and the fields as one of the
// eighteen or, for a word in several fields of one game (a description that
// repeats), the bits of them all; both as variable-length numbers. A search
// finds each typed word's run of words by halves, then every segment at once
// marks, game by game, the fields each typed word is in, and keeps the games
// that have all of them.
class WordIndex {
  public:
    using Game = std::uint32_t;

    // A game found: its number and the field to show (WordQuery::fieldToShow).
    struct Hit {
        Game game;
        GameField field;
    };
    // What a search found, segment by segment in table order.
    class Found {
      public:
        std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
        Hit at(std::size_t i) const;
        // Leaves out the games `games` (sorted) wherever they were found.
        void leaveOut(std::span<const Game> games);

      private:
        friend class WordIndex;
        std::vector<std::vector<std::uint32_t>> parts_; // game << 5 | field
        std::vector<std::size_t> ends_;
    };

    // How the build shares the file with our own saves: the table is read a
    // piece at a time, each piece under one hold of the file's shared lock,
    // taken after `take()` and let go before `give()`; take() may wait
    // while a save writes the file. Either may be empty.
    struct Turns {
        std::function<void()> take;
        std::function<void()> give;
    };

    // Reads every row of `table`, the columns `columns` holding the eighteen
    // fields in GameField order, on `threads` threads (one segment each).
    // Stops early, returning null, once `stop` is set. Throws jet::Error for
    // a damaged table and std::bad_alloc when memory runs out.
    static std::unique_ptr<WordIndex> build(const jet::Table& table,
                                            std::span<const std::size_t, gameFieldCount> columns,
                                            int threads, const std::atomic<bool>& stop,
                                            const Turns& turns = {});
    // How many threads build the index of a table of `games`: one core stays
    // with the window, and a small table gets few, since each thread's part
    // holds its words' lists until they are packed, on top of the index.
    static int threadsFor(std::uint64_t games);

    std::size_t games() const { return places_.size(); }
    std::size_t distinctWords() const { return wordStarts_.empty() ? 0 : wordStarts_.size() - 1; }
    jet::RowRef place(Game game) const;
    // The game whose row is at `where`, if the index has one.
    std::optional<Game> gameAt(jet::RowRef where) const;

    // The games that hold every word of `query`, in table order; none for
    // an empty query. With `before`, only those among the games numbered
    // below it: the first of the answer, found in a part of the time, for
    // a list that shows them while the rest are looked for.
    Found find(const words::WordQuery& query, std::optional<Game> before = std::nullopt) const;

    // Bytes held, for measuring.
    std::size_t bytes() const;

  private:
    struct Segment {
        Game first = 0;
        Game games = 0;
        std::vector<std::uint32_t> words;      // sorted word numbers
        std::vector<std::uint32_t> listStarts; // words.size() + 1 offsets into lists
        std::vector<std::uint8_t> lists;
    };
    std::string_view word(std::uint32_t w) const {
        return std::string_view(wordText_.data() + wordStarts_[w],
                                wordStarts_[w + 1] - wordStarts_[w]);
    }
    // Words [first, last) that begin with `prefix`.
    std::pair<std::uint32_t, std::uint32_t> wordsBeginning(std::string_view prefix) const;
    // The games of `segment` numbered below `limit` within it.
    void findIn(const Segment& segment,
                std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                std::vector<std::uint32_t>& out, Game limit) const;

    std::vector<char> wordText_;
    std::vector<std::uint32_t> wordStarts_;
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> places_; // page << 8 | row, by game
};
