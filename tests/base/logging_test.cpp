/*
 * Checks the log from the text of a line to the file it ends up in. Formatting and filtering are
 * tested as plain calls, while the shared logger is pointed at a temporary console and file and
 * then back at stdout. The capped file is tested on real files for its permissions and for when it
 * appends or starts again. Tests that touch the disk work in their own temporary folder.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace pendro::log {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as it stands on disk. A file that cannot be opened gives an empty string,
// so a comparison with expected text still fails.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder, removed again when the test is done with it.
struct TempDir {
    // The process id keeps test programs running side by side apart; within one program, folders
    // alive at the same time need different names. Leftovers under the same name are cleared
    // first.
    explicit TempDir(const char* name)
        : path(fs::temp_directory_path() / (std::string("pendro-") + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // The error_code overload is needed here: an exception leaving a destructor would end the
    // whole test program.
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy would delete the folder while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    operator const fs::path&() const { return path; }
    fs::path operator/(const char* name) const { return path / name; }
    fs::path path;
};

TEST(LogLine, Format) {
    using namespace std::chrono;
    // The 999 milliseconds must be dropped, not rounded up to second 06.
    const auto when = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{999};
    EXPECT_EQ(format_line(when, "pendro_lib", Level::info, "x"), "[2026-01-02][03:04:05][pendro_lib][INFO] x\n");
    EXPECT_EQ(format_line(when, "pendro_lib::audio", Level::warn, "y"),
              "[2026-01-02][03:04:05][pendro_lib::audio][WARN] y\n");
}

// A rule for a target also covers its children after `::`, so beast::http::parser is held to warn,
// while beast::httpx only shares the letters and falls under the global info level.
TEST(LogFilter, GlobalInfoAndLibrariesAtWarn) {
    const Filter f = default_filter();
    struct Case {
        const char* target;
        Level level;
        bool written;
    } cases[] = {
        {"pendro_lib", Level::info, true},
        {"pendro_lib", Level::debug, false},
        {"pendro_lib::audio", Level::info, true},
        {"anything", Level::debug, false},
        {"beast::http", Level::warn, true},
        {"beast::http", Level::info, false},
        {"beast::http::parser", Level::info, false},
        {"beast::httpx", Level::info, true},  // not a child of beast::http
        {"openssl", Level::error, true},
        {"libpulse", Level::info, false},
    };
    for (const auto& c : cases) EXPECT_EQ(f.enabled(c.target, c.level), c.written) << c.target;
}

TEST(Logger, WritesTheSameLineToConsoleAndFile) {
    const TempDir dir("log-both");
    std::FILE* console = std::tmpfile();
    Logger& logger = Logger::instance();
    logger.configure(default_filter(), dir / "Pendro.log", console);
    info("pendro_lib", "control_server · listening on {}", "127.0.0.1:5");
    debug("pendro_lib", "hidden");
    // Takes the logger off the temporary file before it is read and closed; a later log line would
    // otherwise go to a closed FILE.
    logger.configure(default_filter(), std::nullopt, stdout);

    std::rewind(console);
    char buf[512] = {};
    const auto n = std::fread(buf, 1, sizeof buf - 1, console);
    std::fclose(console);
    const std::string console_text(buf, n);
    const std::regex line(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[pendro_lib\]\[INFO\] control_server · listening on 127\.0\.0\.1:5\n)");
    // regex_match must cover the whole text, so a second line, such as the hidden debug one, would
    // fail it.
    EXPECT_TRUE(std::regex_match(console_text, line)) << console_text;
    EXPECT_EQ(slurp(dir / "Pendro.log"), console_text);
}

TEST(CappedFile, TheLogAndItsFolderAreTheUsersAlone) {
    const TempDir dir("log-private");
    // The umask belongs to the whole process. With 022, plain creation would give 0755 and 0644,
    // so the stricter modes checked below cannot come from the environment.
    const mode_t previous = ::umask(022);
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // Keeps the permission bits and drops the file type. After a failed stat the zeroed struct
        // gives 0.
        return st.st_mode & 07777;
    };
    {
        SCOPED_TRACE("made anew");
        CappedFile file(dir / "new" / "logs" / "Pendro.log", 100);
        file.write("x");
        EXPECT_EQ(mode_of(dir / "new" / "logs"), 0700u);
        EXPECT_EQ(mode_of(dir / "new" / "logs" / "Pendro.log"), 0600u);
    }
    {
        SCOPED_TRACE("left open by an earlier run");
        // Sets up a folder and file open to others, then expects opening the log to tighten both
        // and keep the earlier text.
        fs::create_directories(dir / "old" / "logs");
        ::chmod((dir / "old" / "logs").c_str(), 0755);
        std::ofstream(dir / "old" / "logs" / "Pendro.log") << "earlier\n";
        ::chmod((dir / "old" / "logs" / "Pendro.log").c_str(), 0644);
        CappedFile file(dir / "old" / "logs" / "Pendro.log", 100);
        file.write("later\n");
        EXPECT_EQ(mode_of(dir / "old" / "logs"), 0700u);
        EXPECT_EQ(mode_of(dir / "old" / "logs" / "Pendro.log"), 0600u);
        EXPECT_EQ(slurp(dir / "old" / "logs" / "Pendro.log"), "earlier\nlater\n");
    }
    ::umask(previous);
}

TEST(CappedFile, StartsAnewInsteadOfPassingTheCap) {
    const TempDir dir("log-cap");
    const auto path = dir / "Pendro.log";
    {
        // Each block closes its file at the end of the scope, so the next case can prepare the
        // same path afresh.
        CappedFile file(path, 100);
        file.write(std::string(60, 'a'));
        file.write(std::string(40, 'b'));  // exactly 100: still fits
        // The size is read while the file is still open, so a write must reach the disk without
        // waiting for the close.
        EXPECT_EQ(fs::file_size(path), 100u);
        file.write("c");  // would pass 100: the file restarts
        EXPECT_EQ(slurp(path), "c");
    }
    {
        // A line longer than the cap still goes into an empty file.
        CappedFile file(dir / "long.log", 10);
        // Starting again would not make 20 bytes fit into 10, so the line is written whole and the
        // cap is passed.
        file.write(std::string(20, 'x'));
        EXPECT_EQ(fs::file_size(dir / "long.log"), 20u);
    }
    {
        // The temporary stream closes at the end of this statement, so all 100 bytes are on disk
        // before the capped file looks at the size.
        std::ofstream(path) << std::string(100, 'z');
        CappedFile file(path, 100);  // at the cap when opened: deleted
        file.write("fresh");
        EXPECT_EQ(slurp(path), "fresh");
    }
    {
        std::ofstream(path) << std::string(99, 'z');
        // 99 + 1 is exactly the cap, which still fits, so nothing is lost.
        CappedFile file(path, 100);  // below the cap: appended to
        file.write("!");
        EXPECT_EQ(fs::file_size(path), 100u);
    }
}

}  // namespace
}  // namespace pendro::log
