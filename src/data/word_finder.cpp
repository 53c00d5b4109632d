/*
 * Builds an index of a table's words on a thread of its own and answers searches from it, with the
 * changes made by saves laid over it. start() launches the build, state() collects its result when
 * asked, and find() joins the index's hits with matches among the changed games. Build and saves
 * take turns at the file through the shared Turns, a save calling pauseBuild() before and
 * resumeBuild() after. Changes noted by take() and forget() go before what the index or the file
 * says.
 */
#include "word_finder.h"

#include "games_loader.h"

#include <algorithm>
#include <thread>

namespace {

// The row fills the low 8 bits and the page the bits above: page 3, row 5 gives 3 * 256 + 5 = 773.
// Widening before the shift keeps the page's top bits.
std::uint64_t placeKey(jet::RowRef where) {
    return std::uint64_t(where.page) << 8 | where.row;
}

jet::RowRef placeOf(std::uint64_t key) {
    return {std::uint32_t(key >> 8), std::uint8_t(key & 0xFF)};
}

} // namespace

WordFinder::WordFinder() = default;

WordFinder::~WordFinder() {
    stop();
}

void WordFinder::stop() {
    if (turns_) {
        const std::lock_guard lock(turns_->mutex);
        // Set under the mutex, so that a build about to wait for its turn cannot miss the wake-up.
        turns_->stop.store(true);
        turns_->changed.notify_all();
    }
    if (building_.valid())
        building_.wait();
    building_ = {};
    turns_.reset();
}

void WordFinder::pauseBuild() {
    if (!turns_)
        return;
    if (building_.valid())
        savedWhileBuilding_ = true;
    std::unique_lock lock(turns_->mutex);
    // Counted before the wait: the build may finish the piece it is reading but cannot begin
    // another until the count is back at zero.
    ++turns_->saves;
    turns_->changed.wait(lock, [&] { return !turns_->reading; });
}

void WordFinder::resumeBuild() {
    if (!turns_)
        return;
    const std::lock_guard lock(turns_->mutex);
    // start() may have put a new Turns in place since the pause, with no save counted in it.
    if (turns_->saves > 0)
        --turns_->saves;
    turns_->changed.notify_all();
}

void WordFinder::start(const QString& databaseName, const QString& tableName) {
    stop();
    databaseName_ = databaseName;
    tableName_ = tableName;
    index_.reset();
    fault_.clear();
    savedWhileBuilding_ = false;
    changed_.clear();
    reader_.reset();
    turns_ = std::make_shared<Turns>();
    const std::filesystem::path path = toFilesystemPath(databaseName);
    // The thread holds copies and its own share of the Turns, and touches no member of the finder.
    building_ = std::async(
        std::launch::async,
        [path, tableName, turns = turns_]() -> std::shared_ptr<const WordIndex> {
            // A reader of its own: the file opened apart from the window's,
            // its pages read under their shared lock as every read takes it,
            // a piece at a time, none while a save of ours is under way.
            GamesReader reader(path, tableName);
            std::array<std::size_t, gameFieldCount> columns{};
            for (int f = 0; f < gameFieldCount; ++f)
                columns[std::size_t(f)] = reader.column(GameField(f));
            WordIndex::Turns reading;
            reading.take = [&turns] {
                std::unique_lock lock(turns->mutex);
                // A stop also ends the wait, or stop() would wait for a build that is itself
                // waiting for a save to end.
                turns->changed.wait(lock, [&] { return turns->saves == 0 || turns->stop; });
                turns->reading = true;
            };
            reading.give = [&turns] {
                const std::lock_guard lock(turns->mutex);
                turns->reading = false;
                turns->changed.notify_all();
            };
            return WordIndex::build(reader.table(), columns,
                                    WordIndex::threadsFor(reader.table().storedRowCount()),
                                    turns->stop, reading);
        });
}

// Asking also moves things on: a finished build is collected here, and one that failed may be
// started again.
WordFinder::State WordFinder::state() {
    if (index_)
        return State::Ready;
    if (!fault_.isEmpty())
        return State::Failed;
    if (!building_.valid())
        return State::Idle;
    if (building_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return State::Building;
    try {
        // get() leaves the future empty, so from here on index_ or fault_ carries the outcome.
        index_ = building_.get();
        if (!index_)
            fault_ = QStringLiteral("%1: the words of the table were not read").arg(databaseName_);
    } catch (const std::exception& e) {
        // A save during the build may be why it failed, so it is tried again; start() clears the
        // flag, and a second failure without a new save is final.
        if (savedWhileBuilding_) {
            // What the saves changed is in the file now, so the overlay of
            // their changes goes with the build that is made again.
            start(databaseName_, tableName_);
            return State::Building;
        }
        fault_ = dynamic_cast<const std::bad_alloc*>(&e)
                     ? QStringLiteral("%1: not enough memory for the words of every game")
                           .arg(databaseName_)
                     : QString::fromUtf8(e.what());
    }
    return index_ ? State::Ready : State::Failed;
}

WordFinder::State WordFinder::wait() {
    State now = state();
    // A build made again after a save of ours is waited for too.
    while (now == State::Building) {
        building_.wait();
        now = state();
    }
    return now;
}

std::shared_ptr<const WordIndex> WordFinder::index() {
    state();
    return index_;
}

void WordFinder::take(jet::RowRef where, const Fields& fields) {
    changed_[placeKey(where)] = fields;
    readerStale_ = true;
}

void WordFinder::forget(jet::RowRef where) {
    // An empty entry marks a deleted game, unlike no entry, which leaves the index and the file to
    // answer.
    changed_[placeKey(where)] = std::nullopt;
    readerStale_ = true;
}

WordFinder::Result WordFinder::Results::at(std::size_t i) const {
    // Hits of the index come first: with 10 of them, position 12 is changed_[2].
    if (i < indexed()) {
        const WordIndex::Hit hit = found_.at(i);
        return {index_->place(hit.game), hit.field};
    }
    return changed_[i - indexed()];
}

std::size_t WordFinder::indexedGames() {
    return state() == State::Ready ? index_->games() : 0;
}

std::optional<WordFinder::Results> WordFinder::find(const words::WordQuery& query,
                                                    std::optional<std::size_t> firstGames) {
    if (state() != State::Ready)
        return std::nullopt;
    Results results;
    results.index_ = index_;
    results.found_ =
        index_->find(query, firstGames ? std::optional<WordIndex::Game>(WordIndex::Game(
                                             std::min<std::size_t>(*firstGames, index_->games())))
                                       : std::nullopt);
    if (!changed_.empty()) {
        // The games changed since the index began answer for themselves.
        std::vector<WordIndex::Game> replaced;
        for (const auto& [key, fields] : changed_)
            if (const auto game = index_->gameAt(placeOf(key)))
                replaced.push_back(*game);
        std::sort(replaced.begin(), replaced.end());
        results.found_.leaveOut(replaced);
        // Changed games are matched whatever firstGames says, and deleted ones are passed over.
        for (const auto& [key, fields] : changed_)
            if (fields)
                if (const auto field = query.match(*fields))
                    results.changed_.push_back({placeOf(key), *field});
    }
    return results;
}

std::optional<WordFinder::Fields> WordFinder::fields(jet::RowRef where, QString* fault) {
    const auto changed = changed_.find(placeKey(where));
    // A deleted game gives nothing here, with `fault` left untouched.
    if (changed != changed_.end())
        return changed->second;
    try {
        if (!reader_)
            reader_ = std::make_unique<GamesReader>(toFilesystemPath(databaseName_), tableName_);
        else if (readerStale_)
            reader_->reopen();
        // Cleared only once the file is open again, so a failed reopening is not taken for a fresh
        // reader.
        readerStale_ = false;
        return reader_->read(where);
    } catch (const std::exception& e) {
        if (fault)
            *fault = QString::fromUtf8(e.what());
        // Dropped after a failure, so that the next call opens the file anew.
        reader_.reset();
        return std::nullopt;
    }
}
