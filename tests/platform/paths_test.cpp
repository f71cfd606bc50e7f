/*
 * Checks that an app's data, cache and log folders end up open to their owner alone, whether they
 * are new, left open by an earlier run, or replaced by something of another owner. The fixture
 * points the XDG variables at a temporary root, so the path functions resolve inside it and the
 * tests can read modes back from disk. An empty result from make_app_dirs_private means success,
 * while a result that tests true from make_private_dir means the folder was refused.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pendro::platform {
namespace {

namespace fs = std::filesystem;

// lstat reads a link itself, not its target. The mask keeps the setuid, setgid and sticky bits
// next to the nine permission bits, so a stray special bit fails a comparison too.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// XDG_DATA_HOME and XDG_CACHE_HOME under a fresh folder, as a home made 0755.
class AppDirs : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs out of each other's folders.
        root = fs::temp_directory_path() / ("pendro-appdirs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "share");
        fs::create_directories(root / "cache");
        ::chmod(root.c_str(), 0755);
        // Under 022 a folder made with the default 0777 comes out as 0755, so a 0700 seen later
        // cannot come from the umask.
        previous_umask = ::umask(022);
        ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    }
    void TearDown() override {
        ::umask(previous_umask);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(root);
    }
    fs::path root;
    mode_t previous_umask = 022;
};

TEST_F(AppDirs, AFirstStartMakesDataCacheAndLogFoldersTheUsersAlone) {
    EXPECT_TRUE(make_app_dirs_private("app.test").empty());
    for (const auto& dir : {app_data_dir("app.test"), app_cache_dir("app.test"), app_log_dir("app.test")}) {
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        EXPECT_EQ(mode_of(dir), 0700u) << dir;
    }
    // The shared parents stay as the user's system makes them.
    EXPECT_EQ(mode_of(root / "share"), 0755u);
}

TEST_F(AppDirs, AnOpenFolderFromAnEarlierRunIsClosedWithWhatIsInIt) {
    const auto data = app_data_dir("app.test");
    const auto storage = data / "webdata" / "localstorage";
    fs::create_directories(storage);
    fs::create_directories(app_cache_dir("app.test") / "webcache");
    for (const auto& dir : {data, data / "webdata", storage}) ::chmod(dir.c_str(), 0755);
    const auto tokens = storage / "app_0.localstorage";
    std::ofstream(tokens) << "session";
    ::chmod(tokens.c_str(), 0644);
    const auto tool = data / "helper";
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    // A link out of the folder is not followed: what it names is not ours to close.
    const auto outside = root / "outside.txt";
    std::ofstream(outside) << "x";
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, data / "link");

    EXPECT_TRUE(make_app_dirs_private("app.test").empty());
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "webdata"), 0700u);
    EXPECT_EQ(mode_of(storage), 0700u);
    // Group and other bits are cleared and the owner's stay: 0644 becomes 0600 here, and the
    // helper's 0755 becomes 0700.
    EXPECT_EQ(mode_of(tokens), 0600u);
    EXPECT_EQ(mode_of(tool), 0700u) << "the owner's own bits are kept";
    EXPECT_EQ(mode_of(outside), 0644u);
    // "session" is 7 bytes, so closing the file left its content in place.
    EXPECT_EQ(fs::file_size(tokens), 7u);
}

TEST_F(AppDirs, AFolderThatIsNotOursIsNotTaken) {
    const auto data = app_data_dir("app.test");
    // Just the parent is made, which leaves the name of the data folder free for the link below.
    fs::create_directories(data.parent_path());
    const auto elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directory_symlink(elsewhere, data);
    EXPECT_TRUE(make_private_dir(data));
    EXPECT_EQ(mode_of(elsewhere), 0755u);
    // The link half has already been checked by now; giving a folder to another user id takes
    // root.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    const auto theirs = root / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 54321, 54321), 0);
    ::chmod(theirs.c_str(), 0755);
    EXPECT_TRUE(make_private_dir(theirs));
    EXPECT_EQ(mode_of(theirs), 0755u);
}

}  // namespace
}  // namespace pendro::platform
