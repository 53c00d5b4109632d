#pragma once

#include "jet/save/updater.h"
#include "record_set.h"
#include "search_query.h"
#include "table_cache.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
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
    QString lastError_;
    bool lastErrorPassing_ = false;
};
