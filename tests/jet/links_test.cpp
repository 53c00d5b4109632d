// Which symbolic links the engine follows to find a database, its journal
// and where a build puts the file: the user's own and those of the owner of
// the folder that holds them, never one a stranger put in a shared folder.

#include "jet/base/file_lock.h"
#include "jet/base/links.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/another_user.h"
#include "support/build_games.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string errorOf(const std::function<void()>& act) {
    try {
        act();
    } catch (const jet::Error& e) {
        return e.what();
    }
    return "(no error)";
}

class LinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The victim's own database in a folder of theirs, and beside it a
        // folder every user may write, as a program folder may be.
        fs::create_directory(own_);
        ASSERT_EQ(testsupport::buildGamesFile("Name Of Game\nDoom\n", victim_), "");
        fs::create_directory(shared_);
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        before_ = contents(victim_);
    }

    // Everything in the victim's folder, to see that nothing was added.
    std::vector<std::string> ownFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(own_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir dir_;
    fs::path own_ = dir_ / "own";
    fs::path victim_ = own_ / "cheats.mdb";
    fs::path shared_ = dir_ / "shared";
    std::string before_;
};

// Guards against a link another user planted in a shared folder sending the
// victim's build, save or rollback into the victim's own file: the engine
// resolved links itself, so the kernel's protection of sticky folders never
// applied.
TEST_F(LinksTest, AStrangersLinkInASharedFolderIsNotFollowed) {
    if (!testsupport::mayActAsAnotherUser())
        GTEST_SKIP() << testsupport::kNeedsRoot << ", and the tests run as uid " << ::geteuid();
    const fs::path file = shared_ / "cheats.mdb";
    const fs::path folder = shared_ / "games";
    ASSERT_TRUE(testsupport::asAnotherUser([&] {
        return ::symlink(victim_.c_str(), file.c_str()) == 0 &&
               ::symlink(own_.c_str(), folder.c_str()) == 0;
    }));
    const std::string owner = jet::describeUser(testsupport::kNobody);
    const jet::RowRef row = jet::rowInTableOrder(jet::Database::open(victim_), "Games", 1);

    struct Case {
        fs::path through;
        fs::path link;
    };
    for (const Case& c : {Case{file, file}, Case{folder / "cheats.mdb", folder}}) {
        SCOPED_TRACE(c.through);
        const std::string refused =
            c.through.string() + ": the symbolic link " + c.link.string() + " belongs to " + owner +
            ", who is neither the user running this program nor the owner of the folder it is "
            "in; it was not followed";
        EXPECT_EQ(errorOf([&] { jet::resolveDatabasePath(c.through); }), refused);
        EXPECT_EQ(errorOf([&] { jet::Database::open(c.through); }), refused);
        EXPECT_EQ(
            errorOf([&] { jet::updateField(c.through, row, "Comments", std::string("planted")); }),
            refused);
        EXPECT_EQ(testsupport::buildGamesFile("Name Of Game\nQuake\n", c.through),
                  "building the Games table failed: " + refused);
        EXPECT_TRUE(contents(victim_) == before_) << "the victim's own database was changed";
        EXPECT_EQ(ownFolder(), std::vector<std::string>{"cheats.mdb"});
    }
}

TEST_F(LinksTest, TheUsersOwnLinksAndTheFolderOwnersAreFollowed) {
    // The user's own, relative and through a linked folder, and one to a
    // file not made yet.
    fs::create_symlink("../own/cheats.mdb", shared_ / "cheats.mdb");
    fs::create_directory_symlink(own_, shared_ / "games");
    EXPECT_EQ(jet::resolveDatabasePath(shared_ / "cheats.mdb"), victim_);
    EXPECT_EQ(jet::resolveDatabasePath(shared_ / "games" / "." / ".." / "own" / "cheats.mdb"),
              victim_);
    EXPECT_EQ(jet::resolveDatabasePath(shared_ / "games" / "new.mdb"), own_ / "new.mdb");
    EXPECT_EQ(jet::Database::open(shared_ / "games" / "cheats.mdb").tableNames(),
              jet::Database::open(victim_).tableNames());
    EXPECT_EQ(errorOf([&] { jet::resolveDatabasePath(shared_ / "nowhere" / "x.mdb"); }),
              "(no error)");

    fs::create_symlink("loop-b", shared_ / "loop-a");
    fs::create_symlink("loop-a", shared_ / "loop-b");
    EXPECT_EQ(errorOf([&] { jet::resolveDatabasePath(shared_ / "loop-a"); }),
              (shared_ / "loop-a").string() + ": the symbolic links in " +
                  (shared_ / "loop-a").string() + " go round in a circle (more than 40 of them)");

    if (!testsupport::mayActAsAnotherUser())
        GTEST_SKIP() << testsupport::kNeedsRoot << " for a folder of another's";
    // A link in another user's own folder is theirs to make: whoever reads
    // through that folder trusts its owner already.
    const fs::path theirs = shared_ / "theirs";
    ASSERT_TRUE(testsupport::asAnotherUser([&] {
        return ::mkdir(theirs.c_str(), 0755) == 0 &&
               ::symlink(victim_.c_str(), (theirs / "cheats.mdb").c_str()) == 0;
    }));
    EXPECT_EQ(jet::resolveDatabasePath(theirs / "cheats.mdb"), victim_);
}

} // namespace
