#include "registration_file.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSaveFile>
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
    const QByteArray bytes = encoder.encode(text);

    // Unbuffered, so that every write is checked: a buffered write that
    // fails when flushed at commit would leave a truncated file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        written += n;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
