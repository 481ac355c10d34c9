/*
 * The node data file and the directory holds: a data file in a directory
 * that another running node holds (a process of its own, started by fork
 * and exec) is refused by File / Load and nothing of it is loaded; the
 * node's own directory, which it holds itself, loads; once the other node
 * is gone, its file loads. tesk_newnode leaves a held directory alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "node/economy/datafile.h"
#include "node/economy/pthing.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "tests/support/dirholder.h"
#include "tests/support/fixture.h"
#include "tests/support/node_fake.h"
#include "tests/support/record.h"

namespace {

using lines = std::vector<std::string>;

/* A data file with one own nym, written while the lists are empty. */
void data_file_with(const std::filesystem::path &file, const char *nym) {
    node_settings s = {};
    std::string bytes = datafile_encode(s);
    bytes[16] = 1; /* one nym entry follows */
    std::string entry(DATA_NYM, '\0');
    memcpy(&entry[4], nym, strlen(nym));
    entry[164] = static_cast<char>(PT_MINE);
    std::ofstream(file, std::ios::binary) << bytes + entry;
}

TEST(NodeFile, ALoadFromADirectoryAnotherNodeHoldsIsRefused) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    fake_reset();
    auto dir = fresh_test_dir("nodefile-held");
    std::string ann = (dir / "ann").string(), bea = (dir / "bea").string();
    std::filesystem::create_directories(ann);
    std::filesystem::create_directories(bea);
    data_file_with(dir / "ann" / "desk.vornc", "Cy");
    data_file_with(dir / "bea" / "tesk_data.vornc", "Bea");
    auto bea_before = std::filesystem::last_write_time(dir / "bea" / "tesk_data.vornc");
    name_copy(node_data_dir, ann.c_str());
    ASSERT_EQ(plat_hold_dir(ann.c_str(), NODE_DIR_LOCK, &node_dir_hold), PLAT_HOLD_TAKEN);
    record_clear_all();

    dir_holder bea_node;
    ASSERT_TRUE(bea_node.start(bea, NODE_DIR_LOCK));
    ASSERT_EQ(bea_node.said, "taken");
    std::string bea_file = bea + "/tesk_data.vornc";
    for (bool no_settings : {false, true}) {
        EXPECT_EQ(load_data_file(bea_file.c_str(), no_settings), DATA_IN_USE);
        EXPECT_EQ(record_take(REC_ERROR), lines{bea_file + " lies in " + bea +
                                                ", a directory in use by another node. It is not loaded while that "
                                                "node runs."});
    }
    EXPECT_EQ(find_nym("Bea", PT_MINE | PT_OTHER), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "bea" / "tesk_data.vornc"), bea_before);

    /* The node's own directory is held by itself: its files load. */
    EXPECT_EQ(load_data_file((ann + "/desk.vornc").c_str(), true), DATA_LOADED);
    EXPECT_NE(find_nym("Cy", PT_MINE), nullptr);

    bea_node.kill_hard();
    EXPECT_EQ(load_data_file(bea_file.c_str(), true), DATA_LOADED);
    EXPECT_NE(find_nym("Bea", PT_MINE), nullptr);
    EXPECT_TRUE(record_take(REC_ERROR).empty());

    plat_release_dir(node_dir_hold);
    node_dir_hold = nullptr;
    fake_reset();
    std::filesystem::remove_all(dir);
}

/* tesk_newnode's exit code on dir; its complaint goes to a file. */
int newnode(const std::filesystem::path &dir, const std::filesystem::path &said) {
    std::string cmd = std::string(TESK_NEWNODE) + " '" + dir.string() + "' Eve 2>'" + said.string() + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NodeFile, NewNodeLeavesADirectoryANodeHoldsAlone) {
    auto dir = fresh_test_dir("nodefile-newnode");
    std::filesystem::create_directories(dir / "eve");
    dir_holder node;
    ASSERT_TRUE(node.start((dir / "eve").string(), NODE_DIR_LOCK));
    ASSERT_EQ(node.said, "taken");
    EXPECT_EQ(newnode(dir / "eve", dir / "said.txt"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "eve" / "tesk_data.vornc"));
    std::string said;
    plat_read_file((dir / "said.txt").string().c_str(), said);
    EXPECT_EQ(said, "tesk_newnode: the directory " + (dir / "eve").string() +
                        " is in use by another node; it is left as it is\n");

    node.kill_hard();
    EXPECT_EQ(newnode(dir / "eve", dir / "said.txt"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "eve" / "tesk_data.vornc"));
    std::filesystem::remove_all(dir);
}

} // namespace
