#pragma once

#include <QByteArray>
#include <QString>

// Writing the program's own small files (the user's copy of the database,
// its stamp, the registration file), some of them in folders that other
// users may write too.
//
// Nothing is ever opened for writing under a name that may already be there:
// each file is written whole under a temporary name beside it, made with
// O_CREAT | O_EXCL | O_NOFOLLOW (so neither a file nor a link planted under
// that name is written through), synced, then renamed or linked in, and the
// folder synced after it. A symbolic link standing for the file is followed
// only where the engine would follow it (jet::resolveTrustedLinks): the
// user's own, or one of the owner of the folder that holds it.
//
// The temporary names are "NAME.PID.copying" and "NAME.PID.writing"; while
// written, the file is locked. One that a crash or a power cut left behind is
// removed by removeLeftoverTemporaries().

// `path` with its symbolic links resolved. On a link that may not be
// followed, returns an empty string and sets `fault` to what is wrong.
QString resolveTrustedPath(const QString& path, QString* fault);

// Puts `bytes` in place of the file `path` in one step (through a link, in
// place of its target), keeping an earlier file's permissions: a write that
// fails leaves the earlier file as it was. Returns an empty string on
// success, else the reason.
QString replaceFileWhole(const QString& path, const QByteArray& bytes);

// Copies the file `from` in as `to`, whole or not at all. A file that is
// already `to` when the copy is done (another start of the program made it)
// is kept, not replaced. Returns an empty string on success, else the
// reason.
QString copyFileWhole(const QString& from, const QString& to);

// Removes the temporary files of writes to `file` that will never finish:
// the user's own, not locked, and either of a process that is gone or older
// than this one.
void removeLeftoverTemporaries(const QString& file);
