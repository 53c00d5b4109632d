#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace jet {

// What every message calls a database file: the path as the user gave it,
// whole, so that a fault about /home/u/dbs/nonexist/x.mdb says which x.mdb
// it means and where. Every message of the engine forms the name here.
inline std::string messageName(const std::filesystem::path& path) {
    return path.string();
}

// Every fault the engine reports, from a missing file to a corrupt page. The
// message is meant for a person: it names the file and, where one is known,
// the page and row, then what is wrong, e.g.
//   "cheats.mdb: page 37: row 4 runs past the end of the page".
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Another process kept the database locked for longer than we wait: a
// passing condition, worth trying again in a moment, not a fault of the file.
class BusyError : public Error {
  public:
    using Error::Error;
};

// A change to a file with a database password, made without that password
// or with another one. The message never repeats what was given.
class PasswordError : public Error {
  public:
    using Error::Error;
};

} // namespace jet
