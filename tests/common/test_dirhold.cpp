/*
 * Directory holds: one program of a kind per directory, across processes
 * (a child started by fork and exec), released by the system when the
 * holder is killed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tests/support/dirholder.h"
#include "tests/support/fixture.h"

namespace {

const char *const LOCK = "tesknode.lock";

std::vector<std::string> names_in(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(DirHold, ASecondProcessIsRefusedUntilTheFirstIsKilled) {
    auto dir = fresh_test_dir("dirhold");
    dir_holder first, second, again;
    ASSERT_TRUE(first.start(dir.string(), LOCK));
    EXPECT_EQ(first.said, "taken");
    auto before = std::filesystem::last_write_time(dir / LOCK);

    ASSERT_TRUE(second.start(dir.string(), LOCK));
    EXPECT_EQ(second.said, "in use");
    plat_dirhold *mine = nullptr;
    EXPECT_EQ(plat_hold_dir(dir.string().c_str(), LOCK, &mine), PLAT_HOLD_IN_USE);
    EXPECT_EQ(mine, nullptr);
    EXPECT_TRUE(plat_dir_held(dir.string().c_str(), LOCK, nullptr));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{LOCK}) << "a refused holder made no file";
    EXPECT_EQ(std::filesystem::file_size(dir / LOCK), 0u);
    EXPECT_EQ(std::filesystem::last_write_time(dir / LOCK), before);

    first.kill_hard(); /* as a crash: the system drops the hold */
    EXPECT_FALSE(plat_dir_held(dir.string().c_str(), LOCK, nullptr));
    ASSERT_TRUE(again.start(dir.string(), LOCK));
    EXPECT_EQ(again.said, "taken");
    std::filesystem::remove_all(dir);
}

/* The node asks whether a directory is held by another than itself: its
   own hold is known as its own, a second hold in one process is refused
   as another process's would be, and opening and closing the lock file
   elsewhere in the process (as a classic fcntl lock would not survive)
   keeps the hold. */
TEST(DirHold, AProcessKnowsItsOwnHold) {
    auto dir = fresh_test_dir("dirhold-own");
    std::string ds = dir.string();
    const char *d = ds.c_str();
    plat_dirhold *mine = nullptr, *twice = nullptr;
    ASSERT_EQ(plat_hold_dir(d, LOCK, &mine), PLAT_HOLD_TAKEN);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(plat_hold_dir(d, LOCK, &twice), PLAT_HOLD_IN_USE);
    EXPECT_FALSE(plat_dir_held(d, LOCK, mine));
    EXPECT_TRUE(plat_dir_held(d, LOCK, nullptr));

    std::string bytes;
    EXPECT_TRUE(plat_read_file((dir / LOCK).string().c_str(), bytes));
    {
        dir_holder other;
        ASSERT_TRUE(other.start(ds, LOCK));
        EXPECT_EQ(other.said, "in use");
    }
    plat_release_dir(mine);
    dir_holder after;
    ASSERT_TRUE(after.start(ds, LOCK));
    EXPECT_EQ(after.said, "taken");
    std::filesystem::remove_all(dir);
}

/* Asking touches nothing; a lock file of another name (vantry beside a
   node) is another hold; a directory that is not there cannot be held. */
TEST(DirHold, AskingChangesNothingAndNamesKeepApart) {
    auto dir = fresh_test_dir("dirhold-ask");
    std::string ds = dir.string();
    EXPECT_FALSE(plat_dir_held(ds.c_str(), LOCK, nullptr));
    EXPECT_TRUE(names_in(dir).empty());

    plat_dirhold *node = nullptr, *none = nullptr;
    ASSERT_EQ(plat_hold_dir(ds.c_str(), LOCK, &node), PLAT_HOLD_TAKEN);
    dir_holder vantry;
    ASSERT_TRUE(vantry.start(ds, "vantry.lock"));
    EXPECT_EQ(vantry.said, "taken");
    EXPECT_FALSE(plat_dir_held(ds.c_str(), "vantry-other.lock", nullptr));
    plat_release_dir(node);

    EXPECT_EQ(plat_hold_dir((dir / "missing").string().c_str(), LOCK, &none), PLAT_HOLD_FAILED);
    EXPECT_EQ(none, nullptr);
    std::filesystem::remove_all(dir);
}

/* The start of a program that runs alone in its directory: the directory
   it starts in is held, and a refusal says which directory and, when the
   lock file cannot be made, its name. */
TEST(DirHold, AProgramHoldsTheDirectoryItStartsInOrSaysWhyNot) {
    const plat_hold_words words = {"in use: %s", "cannot make in %s: %s"};
    auto dir = fresh_test_dir("dirhold-start");
    std::string was = plat_current_dir(), ds = dir.string(), said;
    ASSERT_TRUE(plat_set_current_dir(ds.c_str()));
    plat_dirhold *first = nullptr, *second = nullptr;
    EXPECT_TRUE(plat_hold_start_dir(LOCK, words, &first, &said));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(said, "");
    EXPECT_FALSE(plat_hold_start_dir(LOCK, words, &second, &said));
    EXPECT_EQ(said, "in use: " + ds);
    EXPECT_EQ(second, nullptr);
    plat_release_dir(first);

    std::filesystem::create_directory(dir / "blocked.lock"); /* a lock file that cannot be opened */
    EXPECT_FALSE(plat_hold_start_dir("blocked.lock", words, &second, &said));
    EXPECT_EQ(said, "cannot make in " + ds + ": blocked.lock");
    ASSERT_TRUE(plat_set_current_dir(was.c_str()));
    std::filesystem::remove_all(dir);
}

} // namespace
