#include "data_source.h"

#include "collation.h"
#include "games_loader.h"
#include "name_match.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <new>

namespace {

LoadedGames loadThroughJet(const QString& databaseName, const QString& recordSource) {
    return loadGamesFrom(toFilesystemPath(databaseName), recordSource);
}

std::optional<bool> checkThroughJet(const QString& databaseName, const QString& recordSource,
                                    const RecordSet& held, const std::atomic<bool>& stop) {
    return holdsSameGames(toFilesystemPath(databaseName), recordSource, held, stop);
}

jet::FieldValue fieldValue(GameField field, const QString& shown) {
    return {std::string(fieldName(field)),
            shown.isNull() ? std::nullopt : std::optional<std::string>(shown.toStdString())};
}

QString shownText(const std::optional<std::string>& stored) {
    return stored ? QString::fromStdString(*stored) : QString();
}

} // namespace

DataSource::Saver DataSource::saverThroughJet(jet::FileCalls& calls) {
    return [&calls](const QString& databaseName, jet::RowRef where, const QString& comment,
                    const std::vector<jet::FieldValue>& expected) {
        return jet::updateField(toFilesystemPath(databaseName), where,
                                fieldName(GameField::Comments), comment.toStdString(), expected,
                                calls);
    };
}

DataSource::DataSource(QObject* parent)
    : QObject(parent), loader_(loadThroughJet), saver_(saverThroughJet()) {
    cache_.setChecker(checkThroughJet);
}

DataSource::~DataSource() = default;

void DataSource::setCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    emit captionChanged(caption_);
}

void DataSource::setLoader(Loader loader) {
    // What another loader makes of a file cannot be checked against it: a
    // file written moments before is read again at each refresh.
    cache_.setChecker(loader ? TableCache::Checker() : TableCache::Checker(checkThroughJet));
    if (loader)
        loader_ = [loader = std::move(loader)](const QString& databaseName,
                                               const QString& recordSource) {
            return LoadedGames{loader(databaseName, recordSource), nullptr, nullptr, nullptr};
        };
    else
        loader_ = loadThroughJet;
    cache_.clear();
}

std::optional<int> DataSource::firstRowStartingWith(QStringView prefix, int from) {
    if (!searchQuery_)
        return std::nullopt;
    const PrefixMatch typed(prefix);
    const PrefixMatch shown(searchQuery_->prefix());
    // Every row shown begins with the search's prefix: what was typed either
    // goes on from it, or every row or none begins with it too.
    if (shown.folded().starts_with(typed.folded()))
        return from >= 0 && from < rowCount() ? from : -1;
    if (!typed.folded().starts_with(shown.folded()))
        return -1;
    try {
        return cache_.firstMatchFrom(recordSet_, prefix, from);
    } catch (const std::exception&) {
        return std::nullopt; // the walk over the rows tells
    }
}

QString DataSource::recordSource() const {
    return searchQuery_ ? searchQuery_->toSql() : recordSource_;
}

void DataSource::setRecordSource(const QString& table) {
    recordSource_ = table;
    searchQuery_.reset();
}

void DataSource::setRecordSource(const SearchQuery& query) {
    recordSource_ = SearchQuery::table;
    searchQuery_ = query;
}

void DataSource::setSaver(Saver saver) {
    saver_ = saver ? std::move(saver) : saverThroughJet();
}

std::vector<jet::FieldValue> DataSource::readValues(RecordSet::Record record) const {
    return {fieldValue(GameField::NameOfGame, recordSet_.textAt(record, GameField::NameOfGame)),
            fieldValue(GameField::Comments, baseComments_.value(record))};
}

QString DataSource::conflictFault(RecordSet::Record record, const jet::ConflictError& conflict) {
    const QString name = recordSet_.textAt(record, GameField::NameOfGame);
    const std::vector<jet::FieldValue>& found = conflict.found();
    if (found.empty())
        return tr("%1: the game \"%2\" is no longer where it was read (%3); another program "
                  "replaced or changed the database, so the comment was not saved")
            .arg(databaseName_, name, QString::fromUtf8(conflict.what()));
    const std::vector<jet::FieldValue> read = readValues(record);
    if (found.size() != read.size() || found[0].value != read[0].value)
        return tr("%1: the game \"%2\" is no longer where it was read; another program replaced "
                  "or changed the database, so the comment was not saved")
            .arg(databaseName_, name);
    // Told once: the next attempt writes the edit over the other text.
    const QString theirs = shownText(found[1].value);
    baseComments_.insert(record, theirs);
    return tr("%1: another program changed the comment of \"%2\" since it was read; it now "
              "reads:\n%3\nYour text stays in the comment box, not saved; leave the record "
              "again to save it in place of the other.")
        .arg(databaseName_, name, theirs);
}

bool DataSource::commitEdit() {
    emit aboutToLeaveRecord();
    if (!pending_)
        return true;
    const RecordSet::Record record = *pending_;
    const QString comment = editedComments_.value(record);
    QString fault;
    if (const std::optional<jet::RowRef> where = recordSet_.locationAt(record)) {
        cache_.pauseCheck();
        words_.pauseBuild();
        try {
            // Whatever took the file's name or saved into it since it was
            // read, even a moment before the save, the edit goes only to the
            // record it was typed on, over the text it was typed over: the
            // saver looks under the lock it writes under.
            const jet::UpdateReport saved =
                saver_(databaseName_, *where, comment, readValues(record));
            baseComments_.insert(record, comment);
            words_.take(*where, savedFields(record, comment));
            // The save found, under its lock, the file that was read: what
            // it changed is known, and nothing need be read again.
            if (saved.before && saved.after)
                cache_.adoptSave(FileIdentity::of(*saved.before), FileIdentity::of(*saved.after),
                                 saved.after->exact, record, GameField::Comments,
                                 comment.toStdString());
        } catch (const jet::ConflictError& conflict) {
            fault = conflictFault(record, conflict);
        } catch (const std::exception& e) {
            fault = QString::fromUtf8(e.what());
        }
        words_.resumeBuild();
        cache_.resumeCheck();
    } else {
        fault = tr("%1: this record was not read from the file, so it cannot be saved there")
                    .arg(databaseName_);
    }
    if (!fault.isEmpty()) {
        lastSaveFault_ = fault;
        emit saveFailed(fault);
        return false;
    }
    pending_.reset();
    return true;
}

bool DataSource::refresh() {
    // The old set goes before the new one is read, so that a large table is
    // never held twice; the views are told first and see an empty set until
    // the new one is in place.
    if (!commitEdit())
        return false;
    emit recordSetAboutToChange();
    recordSet_ = RecordSet();
    editedComments_.clear();
    baseComments_.clear();
    pending_.reset();
    currentRow_ = -1;

    QString fault;
    bool passing = false;
    try {
        // Each refresh looks at the file again, but reads its table only
        // when it changed since the last read.
        recordSet_ = searchQuery_ ? cache_.select(databaseName_, *searchQuery_, loader_)
                                  : cache_.table(databaseName_, recordSource_, loader_);
        // The first record is read from the file now, so that a fault there
        // fails the refresh rather than showing empty boxes.
        if (!recordSet_.isEmpty()) {
            recordSet_.forgetReadRecord();
            fault = recordSet_.readRecord(recordSet_.record(0));
        }
    } catch (const std::bad_alloc&) {
        fault = tr("%1: not enough memory to read the table %2").arg(databaseName_, recordSource_);
    } catch (const std::exception& e) {
        fault = QString::fromUtf8(e.what());
        passing = cache_.lastFaultWasPassing();
    }
    if (!fault.isEmpty())
        recordSet_ = RecordSet();

    if (fault.isEmpty() && cache_.loadCount() != wordsRead_) {
        // The table was read again: so are its words, a moment later.
        wordsRead_ = cache_.loadCount();
        wordsDue_ = true;
        QTimer::singleShot(0, this, &DataSource::startWordsWhenIdle);
    }
    currentRow_ = recordSet_.isEmpty() ? -1 : 0;
    lastError_ = fault;
    lastErrorPassing_ = passing;
    emit recordSetChanged();
    emit currentRowChanged(currentRow_);
    if (!fault.isEmpty())
        emit refreshFailed(fault);
    return fault.isEmpty();
}

void DataSource::readCurrentRecord() {
    // A record that cannot be read shows its name and empty fields; the
    // fault is told like a failed refresh.
    const QString fault = recordSet_.readRecord(recordSet_.record(currentRow_));
    if (fault.isEmpty())
        return;
    lastError_ = fault;
    lastErrorPassing_ = false;
    emit refreshFailed(fault);
}

void DataSource::setCurrentRow(int row) {
    if (recordSet_.isEmpty())
        return;
    row = std::clamp(row, 0, recordSet_.rowCount() - 1);
    if (row == currentRow_ || !commitEdit())
        return;
    currentRow_ = row;
    readCurrentRecord();
    emit currentRowChanged(currentRow_);
}

void DataSource::moveFirst() {
    setCurrentRow(0);
}

void DataSource::movePrevious() {
    setCurrentRow(currentRow_ - 1);
}

void DataSource::moveNext() {
    setCurrentRow(currentRow_ + 1);
}

void DataSource::moveLast() {
    setCurrentRow(recordSet_.rowCount() - 1);
}

QString DataSource::text(int row, GameField field) const {
    if (row < 0 || row >= recordSet_.rowCount())
        return {};
    if (field == GameField::Comments) {
        const auto edited = editedComments_.constFind(recordSet_.record(row));
        if (edited != editedComments_.cend())
            return *edited;
    }
    return recordSet_.text(row, field);
}

bool DataSource::setText(int row, GameField field, const QString& text) {
    if (field != GameField::Comments || row < 0 || row >= recordSet_.rowCount())
        return false;
    if (text == this->text(row, field))
        return true;
    const RecordSet::Record record = recordSet_.record(row);
    // Typing the stored text back is no edit at all: nothing to write.
    if (text == recordSet_.text(row, field)) {
        editedComments_.remove(record);
        if (pending_ == record)
            pending_.reset();
    } else {
        // An edit of another record still pending stays in the overlay; only
        // one record is edited at a time, since moving commits first.
        if (!baseComments_.contains(record))
            baseComments_.insert(record, recordSet_.text(row, field));
        editedComments_.insert(record, text);
        pending_ = record;
    }
    emit fieldChanged(row, field);
    return true;
}

DataSource::Game DataSource::game(int row) const {
    Game game;
    for (int f = 0; f < gameFieldCount; ++f)
        game[std::size_t(f)] = text(row, GameField(f));
    return game;
}

namespace {

std::vector<jet::FieldValue> gameValues(const DataSource::Game& game) {
    std::vector<jet::FieldValue> values;
    for (int f = 0; f < gameFieldCount; ++f)
        values.push_back(fieldValue(GameField(f), game[std::size_t(f)]));
    return values;
}

// What is told when the file no longer holds the game as the user saw it.
QString changedUnderneath(const QString& databaseName, const QString& name) {
    return QCoreApplication::translate(
               "DataSource", "%1: another program changed or removed the game \"%2\" since it "
                             "was read, so nothing was written. Its record is read again now.")
        .arg(databaseName, name);
}

} // namespace

namespace {

// The fields as the file holds them once written.
RecordReader::Fields storedFields(const DataSource::Game& game) {
    RecordReader::Fields fields;
    for (int f = 0; f < gameFieldCount; ++f)
        if (!game[std::size_t(f)].isNull())
            fields[std::size_t(f)] = game[std::size_t(f)].toStdString();
    return fields;
}

// Whether the save says what the file looked like before and after it.
bool stamped(const jet::UpdateReport& saved) {
    return saved.before && saved.after;
}

} // namespace

DataSource::Change DataSource::addGame(const Game& game) {
    const std::string table = recordSource_.toStdString();
    return changeFile(
        [&](bool& adopted) -> std::optional<jet::RowRef> {
            const jet::InsertReport saved = jet::insertRow(toFilesystemPath(databaseName_), table,
                                                           gameValues(game), *changeCalls_);
            // The cache takes the new game as written, without reading the
            // table again.
            if (stamped(saved))
                changedRecord_ = cache_.adoptInsert(
                    FileIdentity::of(*saved.before), FileIdentity::of(*saved.after),
                    saved.after->exact, saved.row, storedFields(game));
            words_.take(saved.row, storedFields(game));
            adopted = changedRecord_.has_value();
            return saved.row;
        },
        currentRow_, {});
}

DataSource::Change DataSource::changeGame(int row, const Game& was, const Game& now) {
    if (row < 0 || row >= recordSet_.rowCount())
        return {tr("%1: there is no game to change").arg(databaseName_), std::nullopt};
    const std::optional<jet::RowRef> where = recordSet_.locationAt(recordSet_.record(row));
    if (!where)
        return {tr("%1: this record was not read from the file, so it cannot be changed there")
                    .arg(databaseName_),
                std::nullopt};
    std::vector<jet::FieldValue> changes;
    for (int f = 0; f < gameFieldCount; ++f)
        if (now[std::size_t(f)] != was[std::size_t(f)] ||
            now[std::size_t(f)].isNull() != was[std::size_t(f)].isNull())
            changes.push_back(fieldValue(GameField(f), now[std::size_t(f)]));
    if (changes.empty())
        return {QString(), where};
    const RecordSet::Record record = recordSet_.record(row);
    return changeFile(
        [&](bool& adopted) -> std::optional<jet::RowRef> {
            const jet::UpdateReport saved = jet::updateFields(
                toFilesystemPath(databaseName_), *where, changes, gameValues(was), *changeCalls_);
            if (stamped(saved))
                changedRecord_ = cache_.adoptChange(FileIdentity::of(*saved.before),
                                                    FileIdentity::of(*saved.after),
                                                    saved.after->exact, record, storedFields(now));
            words_.take(*where, storedFields(now));
            adopted = changedRecord_.has_value();
            return where;
        },
        row, changedUnderneath(databaseName_, was[0]));
}

DataSource::Change DataSource::deleteGame(int row) {
    if (row < 0 || row >= recordSet_.rowCount())
        return {tr("%1: there is no game to delete").arg(databaseName_), std::nullopt};
    const std::optional<jet::RowRef> where = recordSet_.locationAt(recordSet_.record(row));
    if (!where)
        return {tr("%1: this record was not read from the file, so it cannot be deleted there")
                    .arg(databaseName_),
                std::nullopt};
    const Game shown = game(row);
    const RecordSet::Record record = recordSet_.record(row);
    return changeFile(
        [&](bool& adopted) -> std::optional<jet::RowRef> {
            // What the user was asked about is what goes; a comment typed and
            // not saved has been written by now, so the file holds it too.
            const jet::UpdateReport saved = jet::deleteRow(toFilesystemPath(databaseName_), *where,
                                                           gameValues(shown), *changeCalls_);
            words_.forget(*where);
            adopted = stamped(saved) && cache_.adoptDelete(FileIdentity::of(*saved.before),
                                                           FileIdentity::of(*saved.after),
                                                           saved.after->exact, record);
            return std::nullopt;
        },
        row, changedUnderneath(databaseName_, shown[0]));
}

DataSource::Change
DataSource::changeFile(const std::function<std::optional<jet::RowRef>(bool& adopted)>& write,
                       int fallbackRow, const QString& onConflict) {
    if (!commitEdit())
        return {lastSaveFault_, std::nullopt};
    Change done;
    bool written = false;
    bool adopted = false;
    changedRecord_.reset();
    cache_.pauseCheck();
    words_.pauseBuild();
    try {
        done.where = write(adopted);
        written = true;
    } catch (const jet::ConflictError&) {
        done.fault = onConflict;
    } catch (const std::bad_alloc&) {
        done.fault = tr("%1: not enough memory to change the table").arg(databaseName_);
    } catch (const std::exception& e) {
        done.fault = QString::fromUtf8(e.what());
    }
    words_.resumeBuild();
    cache_.resumeCheck();
    // Refused, nothing was written and what is shown still holds; a
    // conflict, though, means the file holds something else, which is shown.
    if (!written && done.fault != onConflict)
        return done;
    // What the cache could not take from the save is read from the file.
    if (!adopted)
        cache_.clear();
    if (!refresh())
        return done.fault.isEmpty() ? Change{lastError_, done.where} : done;
    std::optional<int> row = done.where ? rowOf(*done.where) : std::nullopt;
    if (!row && !done.where && !recordSet_.isEmpty())
        row = std::clamp(fallbackRow, 0, recordSet_.rowCount() - 1);
    if (row)
        setCurrentRow(*row);
    return done;
}

std::optional<int> DataSource::rowOf(jet::RowRef where) const {
    // The game our last change wrote is known by its record.
    if (changedRecord_ && recordSet_.locationAt(*changedRecord_) == where)
        return rowOfRecord(*changedRecord_);
    const RecordSet::Record stored = recordSet_.storeSize();
    for (RecordSet::Record r = 0; r < stored; ++r) {
        const std::optional<jet::RowRef> at = recordSet_.locationAt(r);
        if (at && at->page == where.page && at->row == where.row)
            return rowOfRecord(r);
    }
    return std::nullopt;
}

std::optional<int> DataSource::rowOfRecord(RecordSet::Record record) const {
    const int rows = recordSet_.rowCount();
    if (!searchQuery_) {
        // A table's rows are in the order of their places in the file.
        if (const std::optional<jet::RowRef> where = recordSet_.locationAt(record)) {
            const int after = recordSet_.rowAfter(*where);
            if (after > 0 && recordSet_.record(after - 1) == record)
                return after - 1;
        }
        for (int row = 0; row < rows; ++row)
            if (recordSet_.record(row) == record)
                return row;
        return std::nullopt;
    }
    // A search's rows are in the order of their names, equal names in table
    // order: the row is found in as many looks as the set has binary digits.
    if (recordSet_.isNullAt(record, GameField::NameOfGame))
        return std::nullopt;
    if (!collation_)
        collation_ = std::make_unique<Collation>();
    const std::string_view name = recordSet_.utf8At(record, GameField::NameOfGame);
    int low = 0;
    int high = rows;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const RecordSet::Record at = recordSet_.record(mid);
        if (collation_->before(recordSet_.utf8At(at, GameField::NameOfGame), at, name, record))
            low = mid + 1;
        else
            high = mid;
    }
    if (low < rows && recordSet_.record(low) == record)
        return low;
    return std::nullopt;
}

RecordReader::Fields DataSource::savedFields(RecordSet::Record record,
                                             const QString& comment) const {
    RecordReader::Fields fields;
    recordSet_.readRecord(record);
    for (int f = 0; f < gameFieldCount; ++f)
        if (!recordSet_.isNullAt(record, GameField(f)))
            fields[std::size_t(f)] = recordSet_.textAt(record, GameField(f)).toStdString();
    fields[std::size_t(GameField::Comments)] = comment.toStdString();
    return fields;
}

void DataSource::startWordsWhenIdle() {
    if (!wordsDue_)
        return;
    if (!cache_.indexed()) {
        QTimer::singleShot(50, this, &DataSource::startWordsWhenIdle);
        return;
    }
    wordsDue_ = false;
    words_.start(databaseName_, recordSource_);
}

WordFinder& DataSource::wordFinder() {
    if (wordsDue_) {
        wordsDue_ = false;
        words_.start(databaseName_, recordSource_);
    }
    return words_;
}
