/*
 * Turns each operation into one text entry and collects the entries until endDoc() files them as a
 * document. Nothing is measured or wrapped, so an item holding line breaks stays a single entry.
 */
#include "recording_line_output.h"

namespace {

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

void RecordingLineOutput::setFontName(const QString& family) {
    unfinished_ << QStringLiteral("font name ") + family;
}

void RecordingLineOutput::setFontSize(double points) {
    // QString::number() drops a needless fraction: 13.0 is recorded as "13".
    unfinished_ << QStringLiteral("font size ") + QString::number(points);
}

void RecordingLineOutput::setFontBold(bool bold) {
    unfinished_ << QStringLiteral("bold ") + onOff(bold);
}

void RecordingLineOutput::setFontUnderline(bool underline) {
    unfinished_ << QStringLiteral("underline ") + onOff(underline);
}

void RecordingLineOutput::write(const QString& item) {
    unfinished_ << QStringLiteral("item ") + item;
}

void RecordingLineOutput::blanks(int count) {
    unfinished_ << QStringLiteral("blanks ") + QString::number(count);
}

void RecordingLineOutput::zone() {
    unfinished_ << QStringLiteral("zone");
}

void RecordingLineOutput::endOfLine() {
    unfinished_ << QStringLiteral("end of line");
}

bool RecordingLineOutput::endDoc() {
    // Moves the entries out and leaves an empty list for the next document.
    documents_ << std::exchange(unfinished_, {});
    return true;
}
