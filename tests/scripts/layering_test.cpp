// The layering check, run on the real tree and on small trees with one
// include planted in them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A status of -1 means the command did not start or did not exit by itself. It matches neither 0
// nor 1, so such a run fails the tests below.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the check through the shell on one source folder and gathers both output streams, so a
// failing test can print all the script said.
Outcome check(const fs::path& src) {
    const std::string command = std::string(PENDRO_SOURCE_DIR) + "/scripts/check-layering '" + src.string() + "' 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) outcome.output += buffer.data();
    // Called only after the output is read to its end. Closing earlier could cut the script off
    // while it still writes and change its status.
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// Builds a small source tree that passes the check; a test then plants one more include in it.
// Only the include lines matter, as nothing here is compiled.
class PlantedTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart.
        root_ = fs::temp_directory_path() / ("pendro-layering-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; write appends, so old
        // lines would shift the expected line numbers.
        fs::remove_all(root_);
        // A tree that passes: each folder includes only what lies below it.
        write("base/result.h", "#include <string>\n");
        write("platform/host.h", "#include \"base/result.h\"\n");
        write("platform/gtk/gtk_shell.cpp", "#include \"platform/host.h\"\n");
        write("app/app.h", "#include \"platform/host.h\"\n");
        write("audio/pump.cpp", "#include \"aec/echo.h\"\n#include \"app/app.h\"\n#include \"pump.h\"\n");
        write("aec/echo.h", "#include \"base/result.h\"\n");
        write("recording/recorder.cpp", "#include \"audio/pump.h\"\n#include \"transcriber/deepgram/t.h\"\n");
        // root may include the GTK backend; recording, planted with the same include below, may
        // not.
        write("root/run.cpp", "#include \"recording/recorder.h\"\n#include \"platform/gtk/gtk_shell.h\"\n");
        write("root/main.cpp", "#include \"root/run.h\"\n");
        write("companion_window/companion.cpp", "#include \"app/app.h\"\n");
        write("test_hooks/e2e_driver.cpp", "#include \"app/app.h\"\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // Appends, so a plant follows the lines already there and creates the file if it is new.
        // The temporary stream closes at the end of the statement, before the check reads the
        // file.
        std::ofstream(path, std::ios::app) << text;
    }

    fs::path root_;
};

}  // namespace

TEST(Layering, TheSourceTreeHasNoUpwardInclude) {
    const Outcome outcome = check(fs::path(PENDRO_SOURCE_DIR) / "src");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST_F(PlantedTree, ACleanTreePasses) {
    const Outcome outcome = check(root_);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST_F(PlantedTree, EachPlantedIncludeFailsAndIsNamed) {
    // `expected` is a piece of the output, not the whole: either the file, line and include, or
    // the text of the rule that was broken.
    struct Case {
        const char* file;
        const char* include;
        const char* expected;
    };
    const Case cases[] = {
        {"base/result.h", "root/run.h", "src/base/result.h:2 includes \"root/run.h\""},
        {"base/result.h", "platform/host.h", "src/base/result.h:2 includes \"platform/host.h\""},
        {"platform/host.h", "app/app.h", "src/platform/host.h:2 includes \"app/app.h\""},
        {"aec/echo.h", "audio/pump.h", "src/aec/echo.h:2 includes \"audio/pump.h\""},
        {"audio/pump.cpp", "recording/recorder.h", "src/audio/pump.cpp:4 includes \"recording/recorder.h\""},
        {"recording/recorder.cpp", "platform/gtk/gtk_shell.h", "the GTK backend is for platform and root only"},
        {"companion_window/companion.cpp", "root/setup.h",
         "src/companion_window/companion.cpp:2 includes \"root/setup.h\""},
        {"test_hooks/e2e_driver.cpp", "platform/gtk/gtk_shell.h", "the GTK backend is for platform and root only"},
        {"app/app.h", "test_hooks/test_recording.h", "src/app/app.h:2 includes \"test_hooks/test_recording.h\""},
        {"main.cpp", "root/run.h", "src/main.cpp lies outside every module"},
        {"newmod/thing.h", "base/result.h", "src/newmod has no rule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " → " + c.include);
        // The fixture is set up once per test, not per case. Without a fresh tree, the plants of
        // earlier cases would remain and could make a later case fail the check by themselves.
        TearDown();
        SetUp();
        write(c.file, std::string("#include \"") + c.include + "\"\n");
        const Outcome outcome = check(root_);
        // Exactly 1, so a script that is missing, which the shell reports as 127, does not pass
        // for a found violation.
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        // The script names files under "src/" even though this tree's root folder has another
        // name.
        EXPECT_NE(outcome.output.find(c.expected), std::string::npos) << outcome.output;
    }
}
