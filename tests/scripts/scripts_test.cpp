// The newcomer's commands: setup brings its own Node.js when the machine's
// is missing or refused by the toolchain, and run builds only what it runs. Each runs against stubs, so nothing is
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

// The status stays -1 if the command could not be started or was ended by a signal.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs a command line and returns its exit code with everything it printed.
Outcome shell(const std::string& command) {
    Outcome outcome;
    // The redirection binds to the last command of the line, so in "cd … && scripts/test" it is
    // the script whose errors are captured.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) outcome.output += buffer.data();
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// A file that does not exist reads as empty text, so a run that called no stub gives an empty log
// rather than an error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test an empty folder in which stubs stand in for real programs. They all write to one
// log, in the order they are called, and the tests judge a script by that log.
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
        // `relative` also decides how the stub is found: under bin/ through PATH, elsewhere by the
        // path a script calls.
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // Opening truncates, so a later case can replace a stub with another body. With no
        // arguments the logged line keeps the space after the name, as in "setup ".
        std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << calls().string() << "'\n"
                            << body << "\n";
        // A newly written file is not executable, so the owner's rights are added.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }
    // The log lies beside the repo folder, not in it, so deleting the checkout between cases
    // leaves it and it has to be removed separately.
    fs::path calls() const { return root_ / "calls.log"; }

    fs::path root_;
};

}  // namespace

TEST_F(Stubs, SetupBringsThePinnedNodeWhenTheMachinesOwnIsOneTheToolchainRefuses) {
    // The cases sit on both sides of the limits: v20.18.3 is refused and v20.19.0 taken, v22.12.0
    // refused and v22.13.0 taken. v21.7.3 is refused although it is higher than v20.19.0, so one
    // lower bound would not do.
    struct Case {
        const char* node;  // the machine's answer to --version; empty: it fails
        bool brings;
    } cases[] = {{"v18.19.0", true}, {"v20.18.3", true},  {"", true},          {"v21.7.3", true},
                 {"v22.12.0", true}, {"v20.19.0", false}, {"v22.13.0", false}, {"v24.1.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const fs::path repo = root_ / "repo";
        fs::remove_all(repo);
        fs::remove(calls());
        // scripts/setup and what it reads, in a checkout of its own.
        for (const char* file :
             {"scripts/setup", "scripts/lib/toolchain", "tools/node/package.json", "tools/node/package-lock.json"}) {
            fs::create_directories((repo / file).parent_path());
            // The real scripts are copied, so the test follows their current text while what they
            // install stays in the temporary folder.
            fs::copy_file(fs::path(PENDRO_SOURCE_DIR) / file, repo / file);
        }
        for (const char* dir : {"web", "e2e", "tools/fake-backend"}) fs::create_directories(repo / dir);
        std::ofstream(repo / "web/package-lock.json") << "{}\n";
        // 127 is what a shell returns for a command it cannot find, which stands for a machine
        // without Node.js.
        stub("bin/node", std::string(c.node).empty() ? "exit 127" : std::string("echo ") + c.node);
        // Reports whatever package is asked about as installed, so setup has no reason to call
        // apt-get.
        stub("bin/dpkg-query", "echo 'install ok installed'");
        // These only log. If setup called them after all, nothing would be installed and the log
        // would show it.
        for (const char* never : {"apt-get", "sudo"}) stub(std::string("bin/") + never);
        // The machine's npm: in build/node it installs a Node.js and an npm
        // that each say who they are.
        const std::string log = calls().string();
        // Adds the current folder to the log, so "npm ci …" followed by "  in node" tells where
        // the install ran. In build/node it also writes a node that answers v20.20.2 and an npm
        // that logs as "pinned-npm" and makes node_modules; elsewhere it makes only the folder.
        stub("bin/npm", "echo \"  in $(basename \"$PWD\")\" >> '" + log +
                            "'\n"
                            "mkdir -p node_modules/.bin\n"
                            "if [ \"$(basename \"$PWD\")\" = node ]; then\n"
                            "  printf '#!/bin/sh\\necho v20.20.2\\n' > node_modules/.bin/node\n"
                            "  printf '#!/bin/sh\\necho \"pinned-npm $*\" >> \"%s\"\\nmkdir -p node_modules\\n' '" +
                            log +
                            "' > node_modules/.bin/npm\n"
                            "  chmod +x node_modules/.bin/node node_modules/.bin/npm\n"
                            "fi\n");
        // The stubs come first in PATH, and the machine's own tools remain behind them for
        // everything not stubbed.
        const Outcome outcome =
            shell("PATH='" + (root_ / "bin").string() + "':\"$PATH\" '" + (repo / "scripts/setup").string() + "'");
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        const std::string ran = read_all(calls());
        EXPECT_EQ(ran.find("apt-get"), std::string::npos) << ran;
        if (c.brings) {
            // Both lines are matched as one string, which ties this npm call to the build/node
            // folder.
            EXPECT_NE(ran.find("npm ci --no-audit --no-fund\n  in node\n"), std::string::npos) << ran;
            EXPECT_TRUE(fs::exists(repo / "build/node/package-lock.json"));
            // The front end's packages come through the pinned npm, not the machine's.
            EXPECT_NE(ran.find("pinned-npm ci --no-audit --no-fund"), std::string::npos) << ran;
            // The machine's npm logs its folder and the pinned one does not, so this line would
            // appear only if the wrong npm had installed the front end.
            EXPECT_EQ(ran.find("  in web"), std::string::npos) << ran;
            EXPECT_NE(outcome.output.find("installing Node.js from tools/node under build/node"), std::string::npos)
                << outcome.output;
        } else {
            // A Node.js the toolchain accepts is used as it is: nothing is put under build/node,
            // and the machine's npm installs the front end.
            EXPECT_FALSE(fs::exists(repo / "build/node"));
            EXPECT_NE(ran.find("npm ci --no-audit --no-fund\n  in web\n"), std::string::npos) << ran;
        }
    }
}

TEST_F(Stubs, RunBuildsOnlyTheAppTheFrontEndAndTheSpeechService) {
    // scripts/run itself, beside stubs of what it calls.
    fs::create_directories(root_ / "scripts/lib");
    for (const char* file : {"scripts/run", "scripts/lib/toolchain"})
        fs::copy_file(fs::path(PENDRO_SOURCE_DIR) / file, root_ / file);
    // The app itself is a stub too, so starting it leaves one line in the log and ends at once.
    for (const char* script : {"scripts/setup", "scripts/build", "scripts/install-desktop-entry", "build/debug/pendro"})
        stub(script);
    // Holds functions, which take effect only if the script sources this file rather than runs it.
    // The stop function logs nothing, so it is absent from the expected list.
    std::ofstream(root_ / "scripts/local-services") << "start_local_services() { echo \"start_local_services $*\" >> '"
                                                    << calls().string() << "'; }\nstop_local_services() { :; }\n";
    // The preset should show up in three places: the build's first argument, the path of the app
    // and the argument of the local services. "--flag" must reach the app.
    const Outcome outcome = shell("PENDRO_PRESET=debug '" + (root_ / "scripts/run").string() + "' --flag");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // The whole log is compared, so an extra step, a missing one or a changed order fails.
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
    const Outcome steps = shell("ninja -C " PENDRO_BINARY_DIR " -t commands pendro pendro_app_assets fake-stt");
    // ninja's commands tool lists the steps for these targets without running them. The message is
    // cut to 2000 characters because that list can be very long.
    ASSERT_EQ(steps.status, 0) << steps.output.substr(0, 2000);
    for (const char* absent : {"tests/CMakeFiles", "bench/CMakeFiles", "fuzz/CMakeFiles", "_test.cpp"})
        EXPECT_EQ(steps.output.find(absent), std::string::npos) << absent;
    // The space after "-o pendro" limits the match to the app's own link step; without it, an
    // output such as pendro_app_assets would match too.
    for (const char* present : {"run --silent build", "fake-stt", "-o pendro "})
        EXPECT_NE(steps.output.find(present), std::string::npos) << present;
}

TEST_F(Stubs, TestStagesRunOnTheNodeSetupBringsNotTheMachinesOwn) {
    // scripts/test beside stubs of every stage's command. The machine's node
    // answers v18 (Debian 12's); setup brings the pinned one under build/node
    // only while the test runs, or (second case) fails to.
    struct Case {
        const char* name;
        // When false, the setup stub still succeeds but leaves no Node.js behind, so the script
        // has to notice by itself.
        bool setup_brings_node;
    } cases[] = {{"setup brings it", true}, {"nothing brings it", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path repo = root_ / "repo";
        fs::remove_all(repo);
        // Both cases share one log path, and lines from the first would satisfy or break the
        // checks of the second.
        fs::remove(calls());
        for (const char* file : {"scripts/test", "scripts/lib/toolchain"}) {
            fs::create_directories((repo / file).parent_path());
            fs::copy_file(fs::path(PENDRO_SOURCE_DIR) / file, repo / file);
        }
        fs::create_directories(repo / "web");
        const std::string log = calls().string();
        // The body of the setup stub. Its paths are relative, so it counts on being run from the
        // checkout, where the command below changes to. printf puts the log's path in for %s,
        // giving an npx that logs each call as "pinned-npx".
        const std::string pinned =
            "mkdir -p build/node/node_modules/.bin\n"
            "printf '#!/bin/sh\\necho v20.20.2\\n' > build/node/node_modules/.bin/node\n"
            "printf '#!/bin/sh\\necho \"pinned-npx $*\" >> \"%s\"\\n' '" +
            log +
            "' > build/node/node_modules/.bin/npx\n"
            "chmod +x build/node/node_modules/.bin/node build/node/node_modules/.bin/npx\n";
        stub("repo/scripts/setup", c.setup_brings_node ? pinned : "");
        for (const char* script : {"scripts/build", "scripts/check-layering", "scripts/lint", "scripts/fuzz"})
            stub(std::string("repo/") + script);
        // Runs the command it is given in its own place, so the stage's real arguments reach npx
        // and the exit code comes back unchanged.
        stub("repo/e2e/session.sh", "exec \"$@\"");
        stub("bin/node", "echo v18.19.0");
        stub("bin/ctest");
        // xvfb-run -a -s SCREEN COMMAND…
        stub("bin/xvfb-run", "shift 3\nexec \"$@\"");
        // A separate name is needed because "npx" alone is also part of "pinned-npx" and would
        // match the calls that are wanted.
        const std::string tag = "debian-npx";
        stub("bin/npx", "echo \"" + tag + " $*\" >> '" + log + "'");

        const Outcome outcome =
            shell("cd '" + repo.string() + "' && PATH='" + (root_ / "bin").string() + "':\"$PATH\" scripts/test");
        const std::string ran = read_all(calls());
        // Holds in both cases: with no usable Node.js the stages must fail rather than fall back
        // to the machine's npx.
        EXPECT_EQ(ran.find(tag), std::string::npos) << ran;
        if (c.setup_brings_node) {
            EXPECT_EQ(outcome.status, 0) << outcome.output;
            // The line break at the end makes sure that nothing follows the project's name on that
            // call.
            for (const char* project : {"pinned-npx vitest run\n", "--project browser\n", "--project shell\n"})
                EXPECT_NE(ran.find(project), std::string::npos) << project << "\n" << ran;
        } else {
            // All three stages must be reported as failed, so the script may not stop at the first
            // one.
            EXPECT_NE(outcome.status, 0) << outcome.output;
            for (const char* stage : {"== front-end: FAILED", "== browser: FAILED", "== shell: FAILED"})
                EXPECT_NE(outcome.output.find(stage), std::string::npos) << stage << "\n" << outcome.output;
            // The message names the version found and its path, which tells the user which of
            // several installations was refused.
            EXPECT_NE(outcome.output.find("test: found Node.js v18.19.0 at " + (root_ / "bin/node").string() +
                                          "; it needs 20.19+, 22.13+ or 24+"),
                      std::string::npos)
                << outcome.output;
        }
    }
}
