// The newcomer's commands: setup stops at once on a Node.js that is too old,
// and run builds only what it runs. Each runs against stubs, so nothing is
// installed or built.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) outcome.output += buffer.data();
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Stubs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("pendro-scripts-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // An executable that appends its name and arguments to calls.log, then runs `body`.
    void stub(const std::string& relative, const std::string& body = "") {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << calls().string() << "'\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::path calls() const { return root_ / "calls.log"; }

    fs::path root_;
};

}  // namespace

TEST_F(Stubs, SetupStopsAtOnceOnANodeOlderThan20_19) {
    struct Case {
        const char* node;  // the stub's answer to --version; empty: it fails
        bool goes_on;
    } cases[] = {{"v18.19.0", false}, {"v20.18.3", false}, {"", false}, {"v20.19.0", true}, {"v22.3.0", true}};
    for (const auto& c : cases) {
        fs::remove(calls());
        stub("bin/node", std::string(c.node).empty() ? "exit 127" : std::string("echo ") + c.node);
        // Whatever setup would run next only reports that it ran.
        for (const char* next : {"dpkg-query", "apt-get", "sudo", "npm", "ln", "cp"}) stub(std::string("bin/") + next);
        const Outcome outcome = shell("PATH='" + (root_ / "bin").string() + "':\"$PATH\" " PENDRO_SOURCE_DIR "/scripts/setup");
        const std::string ran = read_all(calls());
        if (c.goes_on) {
            EXPECT_NE(ran.find("dpkg-query"), std::string::npos) << c.node << ": " << outcome.output;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << c.node;
        const std::string found = std::string("(found: ") + (std::string(c.node).empty() ? "none" : c.node) + ")";
        EXPECT_EQ(outcome.output,
                  "setup: Node.js 20.19 or newer is missing " + found +
                      "; install a Node.js 20.19+ package of your choice (e.g. NodeSource's or Debian backports'), "
                      "put it first on PATH and run again\n")
            << c.node;
        // Only the version was asked for: no package look-up, no install.
        EXPECT_EQ(ran, "node --version\n") << c.node;
    }
}

TEST_F(Stubs, RunBuildsOnlyTheAppTheFrontEndAndTheSpeechService) {
    // scripts/run itself, beside stubs of what it calls.
    fs::create_directories(root_ / "scripts");
    fs::copy_file(fs::path(PENDRO_SOURCE_DIR) / "scripts/run", root_ / "scripts/run");
    for (const char* script : {"scripts/setup", "scripts/build", "scripts/install-desktop-entry", "build/debug/pendro"})
        stub(script);
    std::ofstream(root_ / "scripts/local-services") << "start_local_services() { echo \"start_local_services $*\" >> '"
                                                    << calls().string() << "'; }\nstop_local_services() { :; }\n";
    const Outcome outcome = shell("PENDRO_PRESET=debug '" + (root_ / "scripts/run").string() + "' --flag");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(read_all(calls()),
              "setup \n"
              "build debug pendro pendro_app_assets fake-stt\n"
              "install-desktop-entry build/debug/pendro\n"
              "start_local_services debug\n"
              "pendro --flag\n");
    // It says what it is doing between the long steps.
    for (const char* said : {"run: checking what this machine needs", "run: building the app, the front end",
                             "run: starting the local services", "run: starting Pendro"})
        EXPECT_NE(outcome.output.find(said), std::string::npos) << said << "\n" << outcome.output;

    // The build's own step list for those targets holds no test and no bench,
    // and does hold the front end's bundle and the speech service.
    const Outcome steps =
        shell("ninja -C " PENDRO_BINARY_DIR " -t commands pendro pendro_app_assets fake-stt");
    ASSERT_EQ(steps.status, 0) << steps.output.substr(0, 2000);
    for (const char* absent : {"tests/CMakeFiles", "bench/CMakeFiles", "fuzz/CMakeFiles", "_test.cpp"})
        EXPECT_EQ(steps.output.find(absent), std::string::npos) << absent;
    for (const char* present : {"run --silent build", "fake-stt", "-o pendro "})
        EXPECT_NE(steps.output.find(present), std::string::npos) << present;
}
