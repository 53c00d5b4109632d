#include "build_games.h"

#include "csv.h"
#include "game_field.h"
#include "jet/format/names.h"
#include "jet/write/writer_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace games {

namespace {

// How much of a mapped CSV is read before its pages are handed back.
constexpr std::size_t kCsvWindow = std::size_t{16} << 20;

// A pipe or a terminal has no size to map: what it brings is kept, as it
// comes, in a file with no name in `dir` (beside the new database, which
// needs the room anyway), to be mapped as a CSV on disk is. Returns that
// file, or -1 where the file system makes none; throws Error when reading
// the input or keeping it fails.
int keepInput(int fd, const std::string& name, const std::filesystem::path& dir) {
    const int kept = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (kept < 0)
        return -1;
    const auto fail = [&](const std::string& what) {
        const int error = errno;
        ::close(kept);
        throw jet::Error(name + ": " + what + std::strerror(error));
    };
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot read the file: ");
        if (n == 0)
            return kept;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(kept, chunk + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                fail("cannot keep what it holds while it is read: ");
            done += w;
        }
    }
}

} // namespace

std::vector<jet::NewColumn> gamesColumns() {
    std::vector<jet::NewColumn> cols;
    for (const std::string_view name : gameFieldNames) {
        if (name == fieldName(GameField::Comments))
            cols.push_back({std::string(name), jet::ColumnType::Memo, 0});
        else
            cols.push_back({std::string(name), jet::ColumnType::Text, 255});
    }
    return cols;
}

GamesBuild buildGames(std::string_view csvText, const std::string& csvName,
                      const std::filesystem::path& out, jet::Version version,
                      const BuildProgress& progress) {
    const std::vector<jet::NewColumn> columns = gamesColumns();
    CsvReader csv(csvText);
    std::vector<std::optional<std::string>> record;
    try {
        if (!csv.next(record))
            throw jet::Error(csvName + ": the file is empty; its first line must name the fields");
    } catch (const CsvError& e) {
        throw jet::Error(csvName + ": line " + std::to_string(e.line) + ": " + e.what());
    }
    // Where each CSV field goes in the table.
    std::vector<std::size_t> target;
    std::vector<bool> seen(columns.size(), false);
    for (const std::optional<std::string>& field : record) {
        const std::string name = field.value_or("");
        std::size_t col = columns.size();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (jet::sameName(name, columns[c].name))
                col = c;
        }
        if (col == columns.size())
            throw jet::Error(csvName + ": line 1: unknown field '" + name +
                             "' (Games has Name Of Game, Cheat 1-8, Disc1-8 and Comments)");
        if (seen[col])
            throw jet::Error(csvName + ": line 1: field '" + name + "' is named twice");
        seen[col] = true;
        target.push_back(col);
    }

    std::vector<std::size_t> limits;
    for (const std::size_t col : target)
        limits.push_back(jet::maxUtf8Bytes(columns[col].type, columns[col].size));
    csv.limitFields(std::move(limits));

    jet::DatabaseWriter writer(out, version, "Games", columns);
    std::vector<std::optional<std::string>> values(columns.size());
    for (;;) {
        try {
            if (!csv.next(record))
                break;
        } catch (const CsvFieldTooLong& e) {
            throw jet::Error(csvName + ": line " + std::to_string(e.line) + ", field '" +
                             columns[target[e.field]].name + "': " + e.what());
        } catch (const CsvError& e) {
            throw jet::Error(csvName + ": line " + std::to_string(e.line) + ": " + e.what());
        }
        // A blank line is not a record.
        if (record.size() == 1 && !record[0] && target.size() != 1)
            continue;
        const std::string where = csvName + ": line " + std::to_string(csv.recordLine());
        if (record.size() != target.size())
            throw jet::Error(where + ": " + std::to_string(record.size()) +
                             " fields, but the header names " + std::to_string(target.size()));
        for (auto& v : values)
            v.reset();
        for (std::size_t f = 0; f < record.size(); ++f)
            values[target[f]] = std::move(record[f]);
        try {
            writer.addRow(values);
        } catch (const jet::CellError& e) {
            throw jet::Error(where + ", field '" + columns[e.column].name + "': " + e.what());
        } catch (const jet::Error& e) {
            throw jet::Error(where + ": " + e.what());
        }
        if (progress)
            progress(writer.rowCount(), csv.position(), csvText.size());
    }
    writer.commit();
    return GamesBuild{writer.rowCount(), writer.pageCount()};
}

GamesBuild buildGamesFromFile(const std::filesystem::path& csv, const std::filesystem::path& out,
                              jet::Version version, const BuildProgress& progress) {
    const std::string name = jet::messageName(csv);
    int fd = ::open(csv.c_str(), O_RDONLY);
    if (fd < 0)
        throw jet::Error(name + ": cannot open the file: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw jet::Error(name + ": cannot read the file: " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        int kept = -1;
        try {
            kept = keepInput(fd, name, std::filesystem::absolute(out).parent_path());
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (kept >= 0) {
            ::close(fd);
            fd = kept;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                throw jet::Error(name + ": cannot read the file: " + std::strerror(errno));
            }
        }
    }
    if (!S_ISREG(st.st_mode)) {
        // Nowhere to keep it: read it to its end into memory.
        std::string text;
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                throw jet::Error(name + ": cannot read the file: " + std::strerror(error));
            }
            if (n == 0)
                break;
            text.append(chunk, std::size_t(n));
        }
        ::close(fd);
        return buildGames(text, name, out, version, progress);
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        ::close(fd);
        return buildGames({}, name, out, version, progress);
    }
    // Mapped, not copied: a million games are over half a gigabyte of CSV.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        throw jet::Error(name + ": cannot read the file: " + std::strerror(errno));
    ::madvise(map, size, MADV_SEQUENTIAL);
    struct Unmap {
        void* p;
        std::size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{map, size};
    // The reader only moves forward, so the pages it has passed are handed
    // back as it goes (read again from the file should it ever look back):
    // memory holds a window of the CSV, not the whole of it.
    const std::size_t pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
    std::size_t released = 0;
    const BuildProgress releasing = [&](std::uint64_t rows, std::size_t read, std::size_t total) {
        if (read - released >= kCsvWindow) {
            const std::size_t end = read / pageSize * pageSize;
            ::madvise(static_cast<char*>(map) + released, end - released, MADV_DONTNEED);
            released = end;
        }
        if (progress)
            progress(rows, read, total);
    };
    return buildGames(std::string_view(static_cast<const char*>(map), size), name, out, version,
                      releasing);
}

} // namespace games
