#pragma once

// A disk that loses power. Placed under the engine's file calls, it lets
// every call through to the real files of one directory and keeps a log of
// what each changed. From that log it produces what the disk may hold after
// a power cut at any point of the work, the way a real disk can be left:
//   - a write since its file's last completed sync may be absent, present,
//     or torn, some of its 512-byte sectors written and others not;
//   - a file's growth since its last sync may be absent, or present with
//     zeros where the data did not follow the size;
//   - a directory entry made, renamed or removed since the directory's last
//     sync may or may not have happened.
// A killed process keeps everything the kernel was handed; a power cut keeps
// only what was synced, which is what a journal must be tested against.
//
//   testsupport::PowerLossDisk disk(dir);
//   ... the work, with `disk` as its FileCalls ...
//   for (std::size_t done = 0; done <= disk.operations(); ++done)
//       for (const DirState& state : disk.statesAfter(done, 256))
//           ... write `state` into a directory, open the database there, check it ...

#include "jet/base/journal_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

using DiskBytes = std::vector<std::uint8_t>;
// A directory's regular files by name.
using DirState = std::map<std::string, DiskBytes>;

inline DirState readDirState(const std::filesystem::path& dir) {
    DirState state;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        state[entry.path().filename().string()] = DiskBytes(std::istreambuf_iterator<char>(in), {});
    }
    return state;
}

// Makes `dir` hold exactly `state`.
inline void writeDirState(const std::filesystem::path& dir, const DirState& state) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : state)
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class PowerLossDisk : public jet::FileCalls {
  public:
    static constexpr std::size_t kSector = 512;

    // Watches the files directly in `dir`, as they are now.
    explicit PowerLossDisk(const std::filesystem::path& dir)
        : dir_(std::filesystem::canonical(dir)) {
        for (const auto& [name, bytes] : readDirState(dir_)) {
            names_[name] = int(initial_.size());
            initial_.push_back(bytes);
        }
        initialNames_ = names_;
    }

    // How many changes the work made: a power cut may come after any
    // number of them, 0 to operations().
    std::size_t operations() const { return ops_.size(); }

    // What the disk may hold after a power cut that came once the first
    // `done` changes were issued. Every combination where there are at most
    // `limit`; else the uniform ones (all absent, all present, all torn...)
    // and a fixed random sample of the rest.
    std::vector<DirState> statesAfter(std::size_t done, std::size_t limit) const {
        const Pending pending = pendingAt(done);
        std::vector<std::size_t> radix;
        for (const std::size_t op : pending.data)
            radix.push_back(ops_[op].kind == Op::Write ? kWriteChoices : 2);
        for (std::size_t i = 0; i < pending.grown.size(); ++i)
            radix.push_back(2);
        for (std::size_t i = 0; i < pending.entries.size(); ++i)
            radix.push_back(2);

        std::uint64_t combinations = 1;
        for (const std::size_t r : radix)
            combinations = std::min<std::uint64_t>(combinations * r, limit + 1);
        std::vector<std::vector<std::size_t>> choices;
        if (combinations <= limit) {
            std::vector<std::size_t> c(radix.size(), 0);
            for (std::uint64_t n = 0; n < combinations; ++n) {
                choices.push_back(c);
                for (std::size_t i = 0; i < c.size() && ++c[i] == radix[i]; ++i)
                    c[i] = 0;
            }
        } else {
            for (std::size_t uniform = 0; uniform < kWriteChoices; ++uniform) {
                std::vector<std::size_t> c;
                for (const std::size_t r : radix)
                    c.push_back(std::min(uniform, r - 1));
                choices.push_back(c);
            }
            std::mt19937_64 random(done * 7919 + 17);
            while (choices.size() < limit) {
                std::vector<std::size_t> c;
                for (const std::size_t r : radix)
                    c.push_back(std::size_t(random() % r));
                choices.push_back(c);
            }
        }
        std::vector<DirState> states;
        std::set<DirState> seen;
        for (const auto& c : choices) {
            DirState s = stateFor(done, pending, c);
            if (seen.insert(s).second)
                states.push_back(std::move(s));
        }
        return states;
    }

    // The file called `name` once every change was made.
    DiskBytes finalContents(const std::string& name) const {
        return contentOf(names_.at(name), ops_.size());
    }

    int open(const std::filesystem::path& path, int flags, int mode) override {
        const int fd = FileCalls::open(path, flags, mode);
        if (fd < 0)
            return fd;
        const int saved = errno;
        if (weakly(path) == dir_) {
            directories_.insert(fd);
        } else if (weakly(path).parent_path() == dir_) {
            const std::string name = path.filename().string();
            if (!names_.contains(name)) {
                names_[name] = int(initial_.size());
                initial_.emplace_back();
                ops_.push_back({Op::Create, names_[name], 0, {}, name, {}});
            }
            files_[fd] = names_[name];
        }
        errno = saved;
        return fd;
    }
    int close(int fd) override {
        files_.erase(fd);
        directories_.erase(fd);
        return FileCalls::close(fd);
    }
    ssize_t pwrite(int fd, const void* buffer, std::size_t length, off_t offset) override {
        const ssize_t n = FileCalls::pwrite(fd, buffer, length, offset);
        if (n > 0 && files_.contains(fd)) {
            const auto* b = static_cast<const std::uint8_t*>(buffer);
            ops_.push_back(
                {Op::Write, files_[fd], std::uint64_t(offset), DiskBytes(b, b + n), {}, {}});
        }
        return n;
    }
    int fsync(int fd) override {
        const int r = FileCalls::fsync(fd);
        if (r == 0 && files_.contains(fd))
            ops_.push_back({Op::Sync, files_[fd], 0, {}, {}, {}});
        if (r == 0 && directories_.contains(fd))
            ops_.push_back({Op::DirSync, -1, 0, {}, {}, {}});
        return r;
    }
    int ftruncate(int fd, off_t length) override {
        const int r = FileCalls::ftruncate(fd, length);
        if (r == 0 && files_.contains(fd))
            ops_.push_back({Op::Truncate, files_[fd], std::uint64_t(length), {}, {}, {}});
        return r;
    }
    int unlink(const std::filesystem::path& path) override {
        const int r = FileCalls::unlink(path);
        if (r == 0 && weakly(path).parent_path() == dir_) {
            const std::string name = path.filename().string();
            names_.erase(name);
            ops_.push_back({Op::Unlink, -1, 0, {}, name, {}});
        }
        return r;
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        const int r = FileCalls::rename(from, to);
        if (r == 0 && weakly(from).parent_path() == dir_ && weakly(to).parent_path() == dir_) {
            const std::string a = from.filename().string();
            const std::string b = to.filename().string();
            names_[b] = names_.at(a);
            names_.erase(a);
            ops_.push_back({Op::Rename, -1, 0, {}, a, b});
        }
        return r;
    }

  private:
    struct Op {
        enum Kind { Create, Write, Truncate, Sync, Rename, Unlink, DirSync } kind;
        int file;
        std::uint64_t at; // a write's offset, a truncation's new size
        DiskBytes bytes;
        std::string name;
        std::string to;
    };

    // A write: absent, present, its first half of sectors, every other one.
    static constexpr std::size_t kWriteChoices = 4;

    // What a power cut after `done` changes may or may not have kept.
    struct Pending {
        std::vector<std::size_t> data;         // writes and truncations since their file's sync
        std::vector<int> grown;                // files whose size may have reached the disk
        std::vector<std::size_t> entries;      // directory changes since its sync
        std::map<int, std::size_t> keptBefore; // file -> its changes before this index are kept
        std::size_t entriesKeptBefore = 0;
    };

    static std::filesystem::path weakly(const std::filesystem::path& p) {
        return std::filesystem::weakly_canonical(p);
    }

    static void apply(DiskBytes& content, const Op& op, std::size_t choice) {
        if (op.kind == Op::Truncate) {
            if (choice == 1)
                content.resize(op.at, 0);
            return;
        }
        if (choice == 0)
            return;
        const std::size_t sectors = (op.bytes.size() + kSector - 1) / kSector;
        for (std::size_t s = 0; s < sectors; ++s) {
            const bool written =
                choice == 1 || (choice == 2 && s < sectors / 2) || (choice == 3 && s % 2 == 0);
            if (!written)
                continue;
            const std::size_t from = s * kSector;
            const std::size_t length = std::min(kSector, op.bytes.size() - from);
            if (content.size() < op.at + from + length)
                content.resize(op.at + from + length, 0);
            std::copy_n(op.bytes.begin() + std::ptrdiff_t(from), length,
                        content.begin() + std::ptrdiff_t(op.at + from));
        }
    }

    DiskBytes contentOf(int file, std::size_t until) const {
        DiskBytes content = initial_[std::size_t(file)];
        for (std::size_t i = 0; i < until; ++i)
            if (ops_[i].file == file && (ops_[i].kind == Op::Write || ops_[i].kind == Op::Truncate))
                apply(content, ops_[i], 1);
        return content;
    }

    Pending pendingAt(std::size_t done) const {
        Pending p;
        for (std::size_t i = 0; i < done; ++i) {
            if (ops_[i].kind == Op::Sync)
                p.keptBefore[ops_[i].file] = i + 1;
            if (ops_[i].kind == Op::DirSync)
                p.entriesKeptBefore = i + 1;
        }
        std::set<int> grows;
        for (std::size_t i = 0; i < done; ++i) {
            const Op& op = ops_[i];
            if ((op.kind == Op::Write || op.kind == Op::Truncate) && i >= keptBefore(p, op.file)) {
                p.data.push_back(i);
                grows.insert(op.file);
            }
            if ((op.kind == Op::Create || op.kind == Op::Rename || op.kind == Op::Unlink) &&
                i >= p.entriesKeptBefore)
                p.entries.push_back(i);
        }
        p.grown.assign(grows.begin(), grows.end());
        return p;
    }

    static std::size_t keptBefore(const Pending& p, int file) {
        const auto it = p.keptBefore.find(file);
        return it == p.keptBefore.end() ? 0 : it->second;
    }

    bool entryKept(std::size_t i, const Pending& p, const std::vector<std::size_t>& choice) const {
        const auto at = std::find(p.entries.begin(), p.entries.end(), i);
        if (at == p.entries.end())
            return true; // synced
        return choice[p.data.size() + p.grown.size() + std::size_t(at - p.entries.begin())] == 1;
    }

    DirState stateFor(std::size_t done, const Pending& p,
                      const std::vector<std::size_t>& choice) const {
        // The names: every entry change up to the cut that the disk kept.
        std::map<std::string, int> names = initialNames_;
        for (std::size_t i = 0; i < done; ++i) {
            const Op& op = ops_[i];
            if (op.kind != Op::Create && op.kind != Op::Rename && op.kind != Op::Unlink)
                continue;
            if (!entryKept(i, p, choice))
                continue;
            if (op.kind == Op::Create) {
                names[op.name] = op.file;
            } else if (op.kind == Op::Unlink) {
                names.erase(op.name);
            } else if (names.contains(op.name)) {
                names[op.to] = names[op.name];
                names.erase(op.name);
            }
        }
        DirState state;
        for (const auto& [name, file] : names) {
            DiskBytes content = initial_[std::size_t(file)];
            for (std::size_t i = 0; i < done; ++i) {
                const Op& op = ops_[i];
                if (op.file != file || (op.kind != Op::Write && op.kind != Op::Truncate))
                    continue;
                if (i < keptBefore(p, file)) {
                    apply(content, op, 1);
                    continue;
                }
                const auto at = std::find(p.data.begin(), p.data.end(), i);
                apply(content, op, choice[std::size_t(at - p.data.begin())]);
            }
            const auto grown = std::find(p.grown.begin(), p.grown.end(), file);
            if (grown != p.grown.end() &&
                choice[p.data.size() + std::size_t(grown - p.grown.begin())] == 1) {
                const std::size_t size = contentOf(file, done).size();
                if (content.size() < size)
                    content.resize(size, 0);
            }
            state[name] = std::move(content);
        }
        return state;
    }

    std::filesystem::path dir_;
    std::vector<DiskBytes> initial_; // by file, as the work found it (empty if it made it)
    std::map<std::string, int> initialNames_;
    std::map<std::string, int> names_; // as the work left them
    std::map<int, int> files_;         // open descriptor -> file
    std::set<int> directories_;        // open descriptors of the directory
    std::vector<Op> ops_;
};

} // namespace testsupport
