#pragma once

#include <QString>

class QDateTime;
class QLocale;

// What the registration file reports: the two typed texts and the
// registration window's three variables, all as they stand.
struct RegistrationDetails {
    QString name;
    QString eMail;
    QString operatingSystem;
    QString onlineServices;
    QString modemSpeed;
};

// The file beside the program: the directory, the platform's separator
// (always added) and "Regster.rg".
QString registrationFilePath(const QString& programDirectory);

// The file's six lines, each ended by a carriage return and a line feed. The
// texts go in untouched; the last line is the date and the time of `now` in
// `locale`'s short forms, with nothing between them.
QString registrationText(const RegistrationDetails& details, const QDateTime& now,
                         const QLocale& locale);

// Writes `text` to `path` in the system's text encoding, replacing the whole
// file in one step (replaceFileWhole): a write that fails leaves an earlier
// file as it was, and a symbolic link that another user put in its place is
// not written through. Returns an empty string on success, else the reason.
QString writeRegistrationFile(const QString& path, const QString& text);
