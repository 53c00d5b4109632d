#include "data_source.h"

#include "games_loader.h"
#include "jet/updater.h"

#include <algorithm>
#include <exception>
#include <new>

namespace {

RecordSet loadThroughJet(const QString& databaseName, const QString& recordSource) {
    return loadRecordSet(toFilesystemPath(databaseName), recordSource);
}

void saveThroughJet(const QString& databaseName, jet::RowRef where, const QString& comment) {
    jet::updateField(toFilesystemPath(databaseName), where, fieldName(GameField::Comments),
                     comment.toStdString());
}

} // namespace

DataSource::DataSource(QObject* parent)
    : QObject(parent), loader_(loadThroughJet), saver_(saveThroughJet) {}

void DataSource::setCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    emit captionChanged(caption_);
}

void DataSource::setLoader(Loader loader) {
    loader_ = loader ? std::move(loader) : Loader(loadThroughJet);
    cache_.clear();
}

QString DataSource::RecordSource() const {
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
    saver_ = saver ? std::move(saver) : Saver(saveThroughJet);
}

bool DataSource::commitEdit() {
    emit aboutToLeaveRecord();
    if (!pending_)
        return true;
    const RecordSet::Record record = *pending_;
    QString fault;
    if (const std::optional<jet::RowRef> where = recordSet_.locationAt(record)) {
        try {
            saver_(databaseName_, *where, editedComments_.value(record));
        } catch (const std::exception& e) {
            fault = QString::fromUtf8(e.what());
        }
    } else {
        fault = tr("%1: this record was not read from the file, so it cannot be saved there")
                    .arg(databaseName_);
    }
    if (!fault.isEmpty()) {
        emit saveFailed(fault);
        return false;
    }
    pending_.reset();
    return true;
}

bool DataSource::Refresh() {
    // The old set goes before the new one is read, so that a large table is
    // never held twice; the views are told first and see an empty set until
    // the new one is in place.
    if (!commitEdit())
        return false;
    emit recordSetAboutToChange();
    recordSet_ = RecordSet();
    editedComments_.clear();
    pending_.reset();
    currentRow_ = -1;

    QString fault;
    try {
        // Each refresh looks at the file again, but decodes it only when it
        // changed since the last read.
        recordSet_ = searchQuery_ ? cache_.select(databaseName_, *searchQuery_, loader_)
                                  : cache_.table(databaseName_, recordSource_, loader_);
    } catch (const std::bad_alloc&) {
        recordSet_ = RecordSet();
        fault = tr("%1: not enough memory to read the table %2").arg(databaseName_, recordSource_);
    } catch (const std::exception& e) {
        recordSet_ = RecordSet();
        fault = QString::fromUtf8(e.what());
    }

    currentRow_ = recordSet_.isEmpty() ? -1 : 0;
    lastError_ = fault;
    emit recordSetChanged();
    emit currentRowChanged(currentRow_);
    if (!fault.isEmpty())
        emit refreshFailed(fault);
    return fault.isEmpty();
}

void DataSource::setCurrentRow(int row) {
    if (recordSet_.isEmpty())
        return;
    row = std::clamp(row, 0, recordSet_.rowCount() - 1);
    if (row == currentRow_ || !commitEdit())
        return;
    currentRow_ = row;
    emit currentRowChanged(currentRow_);
}

void DataSource::MoveFirst() {
    setCurrentRow(0);
}

void DataSource::MovePrevious() {
    setCurrentRow(currentRow_ - 1);
}

void DataSource::MoveNext() {
    setCurrentRow(currentRow_ + 1);
}

void DataSource::MoveLast() {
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
        editedComments_.insert(record, text);
        pending_ = record;
    }
    emit fieldChanged(row, field);
    return true;
}
