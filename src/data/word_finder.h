#pragma once

#include "record_set.h"
#include "word_index.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class GamesReader;

// The games of one table found by their words, for the window that looks
// for them: the index of the table's words, built on threads of its own from
// a read of the table apart from the record set (which holds only the
// names), and the games our own saves added, changed or deleted since it
// began, taken in without building it again. Used on the window thread.
class WordFinder {
  public:
    using Fields = RecordReader::Fields;

    WordFinder();
    ~WordFinder();
    WordFinder(const WordFinder&) = delete;
    WordFinder& operator=(const WordFinder&) = delete;

    // Starts building the index of the table `tableName` of the database at
    // `databaseName`, forgetting any index before and the changes taken in.
    void start(const QString& databaseName, const QString& tableName);
    bool started() const { return !databaseName_.isEmpty(); }

    enum class State { Idle, Building, Ready, Failed };
    State state();
    // Why the build failed, naming the file.
    QString fault() const { return fault_; }
    // Waits for the build (for tests and tools).
    State wait();

    // Our own save is about to write the file: the build, if one runs, lets
    // go of the file's lock (at the end of the piece it reads, a few
    // milliseconds) and waits until resumeBuild() says the save is over.
    void pauseBuild();
    void resumeBuild();

    // Our own save left the game at `where` with `fields`, or deleted it.
    void take(jet::RowRef where, const Fields& fields);
    void forget(jet::RowRef where);

    struct Result {
        jet::RowRef where;
        GameField field;
    };
    // What a search found: the indexed games in table order, then the games
    // changed since the index began, in the order of their rows.
    class Results {
      public:
        std::size_t size() const { return indexed() + changed_.size(); }
        Result at(std::size_t i) const;

      private:
        friend class WordFinder;
        std::size_t indexed() const { return found_.size(); }
        std::shared_ptr<const WordIndex> index_;
        // The indexed games less those changed since.
        WordIndex::Found found_;
        std::vector<Result> changed_;
    };
    // Nothing until the index is built. With `firstGames`, the indexed games
    // are looked for among the first that many only (WordIndex::find).
    std::optional<Results> find(const words::WordQuery& query,
                                std::optional<std::size_t> firstGames = std::nullopt);
    // How many games the index holds (0 until it is built).
    std::size_t indexedGames();

    // Every field of the game at `where`: as our own save left it, or read
    // from the file. Nothing when it cannot be read (the message in `fault`).
    std::optional<Fields> fields(jet::RowRef where, QString* fault = nullptr);

    // The index, once built.
    std::shared_ptr<const WordIndex> index();

  private:
    void stop();

    QString databaseName_;
    QString tableName_;
    // Between the window's saves and the build's reads of the file.
    struct Turns {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable changed;
        int saves = 0;        // saves under way, which the build waits for
        bool reading = false; // the build holds the file's lock
    };
    std::shared_ptr<Turns> turns_;
    std::future<std::shared_ptr<const WordIndex>> building_;
    // A save of ours came while the build read the table: a page it took
    // away may be one the build had yet to read, so a build that then
    // fails is made again, on the file as the saves left it.
    bool savedWhileBuilding_ = false;
    std::shared_ptr<const WordIndex> index_;
    QString fault_;
    // By packed place: the fields our own saves left, nothing for a game deleted.
    std::map<std::uint64_t, std::optional<Fields>> changed_;
    std::unique_ptr<GamesReader> reader_;
    bool readerStale_ = false;
};
