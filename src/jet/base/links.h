#pragma once

// Following symbolic links only where no stranger can have put them.
//
// The program resolves links itself (to find the file behind the database's
// name, to write the registration file's target), and a link resolved in our
// own code is not checked by the kernel's protection of sticky folders
// (fs.protected_symlinks). So the same rule is applied here: a link is
// followed only if it belongs to the user running the program, or to the
// owner of the folder that holds it, who could have written anything there
// anyway. Unlike the kernel we apply it in every folder, not only sticky
// world-writable ones: a link by anyone else can only have come from a user
// whom the folder's group or mode lets write there, and writing through it
// would write wherever that user chose, with our rights.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace jet {

// `path` made absolute with every symbolic link in it resolved, each one
// held to the rule above; a link that breaks it throws Error saying which
// link and whose it is, and nothing is followed through it. The part of the
// path from the first name that does not exist (or cannot be looked at) on is
// kept as written, so a file about to be made resolves to where it will be.
std::filesystem::path resolveTrustedLinks(const std::filesystem::path& path);

// "user nobody (65534)", or "user 65534" for a uid with no name.
std::string describeUser(uid_t uid);

} // namespace jet
