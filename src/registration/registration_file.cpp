#include "registration_file.h"

#include "data/file_writing.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QStringEncoder>

QString registrationFilePath(const QString& programDirectory) {
    return programDirectory + QDir::separator() + QStringLiteral("Regster.rg");
}

QString registrationText(const RegistrationDetails& details, const QDateTime& now,
                         const QLocale& locale) {
    // ISDN is not measured in BPS; every other choice, none included, is.
    const QString modemLine =
        details.modemSpeed == QLatin1String("ISDN")
            ? QStringLiteral("Modem type: ISDN")
            : QStringLiteral("Modem type: ") + details.modemSpeed + QStringLiteral(" BPS");
    const QString lines[] = {
        QStringLiteral("Name: ") + details.name,
        QStringLiteral("E-Mail: ") + details.eMail,
        QStringLiteral("OS: ") + details.operatingSystem,
        QStringLiteral("On Line Service: ") + details.onlineServices,
        modemLine,
        locale.toString(now.date(), QLocale::ShortFormat) +
            locale.toString(now.time(), QLocale::ShortFormat),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString writeRegistrationFile(const QString& path, const QString& text) {
    // The system's encoding is the locale's: the ANSI code page on Windows;
    // UTF-8 on Unix, where Qt runs only in a UTF-8 locale.
    QStringEncoder encoder(QStringConverter::System);
    // The program's folder may be one every user writes: only a link of the
    // user's own, or of the folder's owner, is written through.
    return replaceFileWhole(path, encoder.encode(text));
}
