// The pxhost command's removal of what a run leaves (partial outputs, its
// folder of FIFOs and frames): everything under a folder goes, a link goes
// without what it points to, and what cannot be removed is reported.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher_files.h"

namespace {

void WriteFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs("frames", f);
    fclose(f);
}

class RemoveTreeTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/remove-tree-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { RemoveTree(dir_); }
    std::string dir_;
};

TEST_F(RemoveTreeTest, RemovesAFolderWithEverythingInItButNotWhatItsLinksPointTo) {
    std::string outside = dir_ + "/outside", run = dir_ + "/run";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/keep.bmp");
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((run + "/frames").c_str(), 0700), 0);
    WriteFile(run + "/frames/000001.raw");
    ASSERT_EQ(mkfifo((run + "/in1.fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(outside.c_str(), (run + "/link").c_str()), 0);
    ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), (run + "/dangling").c_str()), 0);

    EXPECT_TRUE(RemoveTree(run));
    EXPECT_FALSE(Exists(run));
    EXPECT_TRUE(Exists(outside + "/keep.bmp"));
}

TEST_F(RemoveTreeTest, SaysWhetherAnythingStays) {
    struct Case {
        const char* what;
        std::string path;
        bool removed;
    };
    WriteFile(dir_ + "/partial.mp4");
    const Case cases[] = {
        {"a file", dir_ + "/partial.mp4", true},
        {"nothing by that name", dir_ + "/never-made", true},
        // A file no process may remove, whoever runs the test.
        {"a file of the kernel's", "/proc/self/status", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveTree(c.path), c.removed) << c.what;
        EXPECT_EQ(Exists(c.path), !c.removed) << c.what;
    }
}

}  // namespace
