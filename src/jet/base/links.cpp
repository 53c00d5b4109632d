#include "jet/base/links.h"

#include "jet/base/error.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jet {

std::string describeUser(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return "user " + std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
}

namespace {

// As many links as the kernel follows in one lookup before it gives up.
constexpr int kMostLinks = 40;

// Why the symbolic link `link`, as lstat() saw it (`seen`), may not be
// followed from the folder that holds it, as stat() saw it (`folder`);
// nothing when it may.
std::optional<std::string> untrustedLink(const std::filesystem::path& link, const struct stat& seen,
                                         const struct stat& folder) {
    if (seen.st_uid == ::geteuid() || seen.st_uid == folder.st_uid)
        return std::nullopt;
    return "the symbolic link " + link.string() + " belongs to " + describeUser(seen.st_uid) +
           ", who is neither the user running this program nor the owner of the folder it is "
           "in; it was not followed";
}

} // namespace

std::filesystem::path resolveTrustedLinks(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    const std::filesystem::path names = absolute.relative_path();
    std::deque<std::filesystem::path> pending(names.begin(), names.end());
    std::filesystem::path resolved = absolute.root_path();
    int followed = 0;
    while (!pending.empty()) {
        const std::filesystem::path name = pending.front();
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const std::filesystem::path next = resolved / name;
        struct stat seen {};
        if (::lstat(next.c_str(), &seen) != 0) {
            // Nothing there (yet), or nothing we may look at: the rest stays
            // as written, and whoever opens it meets the same answer.
            std::filesystem::path rest = next;
            for (const std::filesystem::path& part : pending)
                rest /= part;
            return rest.lexically_normal();
        }
        if (!S_ISLNK(seen.st_mode)) {
            resolved = next;
            continue;
        }
        if (++followed > kMostLinks)
            throw Error("the symbolic links in " + path.string() +
                        " go round in a circle (more than " + std::to_string(kMostLinks) +
                        " of them)");
        struct stat folder {};
        if (::stat(resolved.c_str(), &folder) != 0)
            throw Error("cannot look at the folder " + resolved.string() +
                        " of the symbolic link " + next.string() + ": " + std::strerror(errno));
        if (const auto why = untrustedLink(next, seen, folder))
            throw Error(*why);
        const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
        if (ec)
            throw Error("cannot read the symbolic link " + next.string() + ": " + ec.message());
        if (target.is_absolute())
            resolved = target.root_path();
        const std::filesystem::path relative = target.relative_path();
        pending.insert(pending.begin(), relative.begin(), relative.end());
    }
    return resolved;
}

} // namespace jet
