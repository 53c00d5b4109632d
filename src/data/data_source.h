#pragma once

#include "jet/save/updater.h"
#include "record_set.h"
#include "search_query.h"
#include "table_cache.h"
#include "word_finder.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// `Data1`: the main window's data source. It opens the Access file named by
// databaseName(), holds the record set built from recordSource() and a current
// record, and tells its views (the game list, the bound boxes, the
// navigation bar) when either changes.
//
// Failures never escape: a failed refresh() leaves an empty record set, keeps
// the fault in lastError() and emits refreshFailed(), so the window decides
// how to tell the user.
class Collation;

class DataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QString RecordSource READ recordSource WRITE setRecordSource)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)

  public:
    // How a record source becomes a record set; the default opens the file
    // through the Jet engine and reads the table the source names.
    using Loader =
        std::function<RecordSet(const QString& databaseName, const QString& recordSource)>;
    // How an edited comment reaches the file; the default writes the one
    // field in place through the Jet engine, only while the row holds
    // `expected` (the game's name, and the comment the edit was typed over),
    // and throws jet::ConflictError with what it holds otherwise. Returns
    // what the file looked like to the save, before and after writing, if
    // known. Throws std::exception.
    using Saver = std::function<jet::UpdateReport(const QString& databaseName, jet::RowRef where,
                                                  const QString& comment,
                                                  const std::vector<jet::FieldValue>& expected)>;

    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    // Settings as the main window creates the data source.
    QString connection() const { return QStringLiteral("Access"); }
    bool exclusive() const { return false; }
    bool readOnly() const { return false; }

    QString databaseName() const { return databaseName_; }
    void setDatabaseName(const QString& path) { databaseName_ = path; }
    // The table's name, or the search's query in Access SQL.
    QString recordSource() const;
    // A table, read whole in table order.
    void setRecordSource(const QString& table);
    // A search: the records its prefix selects, sorted by name.
    void setRecordSource(const SearchQuery& query);
    const std::optional<SearchQuery>& searchQuery() const { return searchQuery_; }
    // How many times refresh() read the file's table; an unchanged file, or
    // one changed only by our own save, is not read again.
    int fileReads() const { return cache_.loadCount(); }
    // Whether searches are answered by the index of the names yet (until
    // then by reading their heads), for tests and measurements.
    bool searchIsIndexed() { return cache_.indexed(); }
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // Closes what is open, opens DatabaseName, builds the record set from
    // RecordSource and makes its first record current (none when empty).
    // Returns false after a failure, with an empty record set, or when an
    // edited comment could not be saved first (then nothing changes).
    bool refresh();

    void setLoader(Loader loader);
    void setSaver(Saver saver);
    // The default saver: the comment written in place through the Jet engine,
    // through the system's file calls or `calls`.
    static Saver saverThroughJet(jet::FileCalls& calls = jet::FileCalls::system());

    // Writes the comment edited on the current record, if any, to the file.
    // Runs before the current record would change (a move, a refresh) and
    // when the program ends; on failure the record stays current, the edit
    // stays pending and saveFailed() tells why. Nothing is written when the
    // file no longer holds the record where it was read (another file took
    // its name), and a comment another program changed since it was read is
    // not overwritten unseen: the first attempt shows the other text, and
    // the next one writes the edit over it. The save looks for both under
    // the lock it writes under, so another program's save of a moment
    // before is seen too.
    bool commitEdit();
    bool hasPendingEdit() const { return pending_.has_value(); }

    // The first row, from row `from` on, whose game's name begins with
    // `prefix` (letter case ignored), or -1 when none does: found through
    // the index of the names in steps that grow with the logarithm of the
    // table, for a list that finds a game as its name is typed. Nothing when
    // the rows are not a search's, sorted by name, or the index is still
    // being built: then only a walk over the rows tells.
    std::optional<int> firstRowStartingWith(QStringView prefix, int from);

    const RecordSet& recordSet() const { return recordSet_; }
    int rowCount() const { return recordSet_.rowCount(); }
    // -1 when the record set is empty.
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);

    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

    // A field of a row as the bound boxes show it: NULL is empty text, and an
    // edited comment shows as edited.
    QString text(int row, GameField field) const;
    // Keeps an edit of a record's comment with the record until the next
    // refresh(). Only `Comments` takes edits; returns false for other fields.
    bool setText(int row, GameField field, const QString& text);

    // A game's eighteen fields in GameField order, as the game window edits
    // them; a null QString is NULL.
    using Game = std::array<QString, gameFieldCount>;
    // The fields of a row as the boxes show them.
    Game game(int row) const;
    // How many characters a field holds (0: no limit known, as for a memo).
    int fieldLimit(GameField field) const { return recordSet_.fieldLimit(field); }

    // What adding, changing or deleting a game came to: the fault, or an
    // empty string, and where the game added or changed lies in the file.
    struct Change {
        QString fault;
        std::optional<jet::RowRef> where;
    };
    // Each writes the file in one save, all or nothing, after a comment
    // edited on the current record is written (a failure there is the
    // fault, and nothing else is written). Then the record set is read
    // again, and the game added or changed, or for a delete the record that
    // took the deleted one's row, is current where the set holds it.
    //
    // The game added gets every field of `game`.
    Change addGame(const Game& game);
    // The game of `row` is changed from `was` (what it held when the user
    // began) to `now`: only the fields that differ are written, and only
    // while the file still holds `was` in every field; otherwise another
    // program changed the game, and nothing is written.
    Change changeGame(int row, const Game& was, const Game& now);
    // The game of `row`, only while the file still holds it as shown.
    Change deleteGame(int row);
    // The row of the record set that holds the game stored at `where`.
    std::optional<int> rowOf(jet::RowRef where) const;
    // The file calls games are added, changed and deleted through (tests fail
    // them); the system's by default.
    void setChangeCalls(jet::FileCalls& calls) { changeCalls_ = &calls; }

    // The games found by their words: the index of every field's words,
    // built on threads of its own once the first record shows and the names
    // are indexed (or at once, when asked for before), built again when the
    // file is read again, and told of every game our own saves change.
    WordFinder& wordFinder();

    QString lastError() const { return lastError_; }
    // Whether the last fault came from another program writing the file at
    // that moment, so that the same refresh may work a moment later.
    bool lastErrorIsPassing() const { return lastErrorPassing_; }

  signals:
    void recordSetAboutToChange();
    void recordSetChanged();
    // Also emitted after every refresh(), even when the row number is the same,
    // because the record behind it is new.
    void currentRowChanged(int row);
    void fieldChanged(int row, GameField field);
    void captionChanged(const QString& caption);
    void refreshFailed(const QString& fault);
    // Emitted first by commitEdit(), so that a box still holding typed text
    // hands it over (through setText) before it is written.
    void aboutToLeaveRecord();
    void saveFailed(const QString& fault);

  private:
    // What the record held when it was read, as the saver checks it.
    std::vector<jet::FieldValue> readValues(RecordSet::Record record) const;
    // The fault told for a save refused because the row holds something else.
    QString conflictFault(RecordSet::Record record, const jet::ConflictError& conflict);
    void readCurrentRecord();
    // Writes through `write`, then reads the set again and makes current the
    // row of the game `write` returns, or without one the row `fallbackRow`.
    // A save refused as a conflict is told as `onConflict`.
    // `write` says whether the cache took what it wrote.
    Change changeFile(const std::function<std::optional<jet::RowRef>(bool& adopted)>& write,
                      int fallbackRow, const QString& onConflict);
    // The row of the store's `record` in the set, found by the set's order.
    std::optional<int> rowOfRecord(RecordSet::Record record) const;

    QString databaseName_ = QStringLiteral("CHEATS.MDB");
    QString recordSource_ = QStringLiteral("Games");
    std::optional<SearchQuery> searchQuery_; // when set, the record source
    TableCache cache_;
    QString caption_ = QStringLiteral("Cheats");
    TableCache::Loader loader_;
    Saver saver_;
    std::optional<RecordSet::Record> pending_; // edited, not yet written
    RecordSet recordSet_;
    QHash<RecordSet::Record, QString> editedComments_;
    // The comment an edit started from, as the record showed it.
    QHash<RecordSet::Record, QString> baseComments_;
    int currentRow_ = -1;
    jet::FileCalls* changeCalls_ = &jet::FileCalls::system();
    // The order of a search's rows, to find one among them.
    mutable std::unique_ptr<Collation> collation_;
    // The record that stands for the game the last change added or changed,
    // when the cache took the change in.
    std::optional<RecordSet::Record> changedRecord_;
    // Starts the word index once the names' index is built, so that
    // reading the table again never competes with the first keys.
    void startWordsWhenIdle();
    // Every field of `record` as a comment save leaves it.
    RecordReader::Fields savedFields(RecordSet::Record record, const QString& comment) const;
    WordFinder words_;
    int wordsRead_ = -1; // the table read the word index is of
    bool wordsDue_ = false;

    QString lastError_;
    bool lastErrorPassing_ = false;
    QString lastSaveFault_; // what the last saveFailed() told
};
