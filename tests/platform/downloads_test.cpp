/*
 * Exercises reserve_download_path, which turns a folder and a suggested name into a path that is
 * free and claims it by creating the file. The tests call it repeatedly on one folder and watch
 * how earlier reservations change later answers.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace pendro::platform {
namespace {

class Downloads : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart. The folder is only cleared, not
    // created, so the first reservation has to make it.
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("pendro-downloads-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Nothing is written between the calls, so the second name can only move on to (1) because the
// first call left a file behind.
TEST_F(Downloads, ATakenNameGetsTheNextFreeNumberAndEachIsReserved) {
    const auto first = reserve_download_path(dir, "pendro-export-2026-03-02.json");
    const auto second = reserve_download_path(dir, "pendro-export-2026-03-02.json");
    const auto third = reserve_download_path(dir, "pendro-export-2026-03-02.json");
    EXPECT_EQ(first, dir / "pendro-export-2026-03-02.json");
    EXPECT_EQ(second, dir / "pendro-export-2026-03-02 (1).json");
    EXPECT_EQ(third, dir / "pendro-export-2026-03-02 (2).json");
    for (const auto& path : {first, second, third}) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(Downloads, OnlyTheLastComponentOfTheSuggestionIsUsed) {
    // The cases share one folder and their order matters: the empty name takes download, then ..
    // and dir/ have no usable last component either and get download (1) and download (2).
    struct Case {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"../../etc/passwd", "passwd"}, {"/tmp/x.txt", "x.txt"}, {"", "download"},   {"..", "download (1)"},
        {"dir/", "download (2)"},       {".bashrc", ".bashrc"},  {"notes", "notes"},
    };
    for (const auto& c : cases) EXPECT_EQ(reserve_download_path(dir, c.suggested), dir / c.name) << c.suggested;
    EXPECT_EQ(reserve_download_path(dir, "notes"), dir / "notes (1)");
}

TEST_F(Downloads, TheFolderIsMadeWhenMissingAndAnUnwritableOneGivesNothing) {
    EXPECT_EQ(reserve_download_path(dir / "deep" / "er", "a.json"), dir / "deep" / "er" / "a.json");
    std::filesystem::create_directories(dir);
    // A regular file stands where the folder should be. That fails even for root, which permission
    // bits would not stop.
    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(reserve_download_path(dir / "file", "a.json").empty());
}

}  // namespace
}  // namespace pendro::platform
