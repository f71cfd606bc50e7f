/*
 * Runs the harness executable as a child process and checks its answers to a batch of JSON
 * commands. The commands go through a temporary file into its standard input, and each line it
 * prints is parsed as JSON. Answers are then matched to commands by id.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Feeds the harness one command per line and collects what it prints.
std::vector<json> run_harness(const std::vector<json>& commands) {
    std::string input;
    // dump() without an indent escapes line breaks inside strings, so one command is always one
    // line.
    for (const auto& c : commands) input += c.dump() + "\n";
    const std::string path = ::testing::TempDir() + "/harness-input.jsonl";
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
    // PENDRO_HARNESS is a string literal macro joined to its neighbours. Runtime files go to the
    // test's temporary directory, and stderr is dropped so that it can't mix with the JSON.
    const std::string command =
        std::string("XDG_RUNTIME_DIR=") + ::testing::TempDir() + " " PENDRO_HARNESS " < " + path + " 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    std::vector<json> lines;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, out)) lines.push_back(json::parse(buffer));
    // pclose returns the shell's wait status, so zero means a normal exit with code 0.
    EXPECT_EQ(pclose(out), 0);
    std::remove(path.c_str());
    return lines;
}

TEST(Harness, RunsCommandsFromJsonLinesWithoutAWindow) {
    const auto lines = run_harness({
        {{"id", 1}, {"cmd", "ping"}, {"args", {{"message", "x"}}}},
        {{"id", 2}, {"cmd", "start_recording"}, {"args", {{"meetingId", "m"}}}},
        {{"id", 3}, {"cmd", "stop_recording"}},
        {{"id", 4}, {"cmd", "get_control_server_info"}},
        {{"id", 5}, {"cmd", "Nope"}},
        {{"id", 6}, {"cmd", "current_session_meeting_id"}},
    });
    // Lines without an id are skipped, and keying by id makes the order of the answers irrelevant.
    std::map<int, json> answers;
    for (const auto& l : lines)
        if (l.contains("id")) answers[l["id"].get<int>()] = l;
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[1], (json{{"id", 1}, {"ok", "pong: x"}}));
    EXPECT_EQ(answers[2]["err"],
              "Live transcription unavailable — Pendro can only record while Deepgram is reachable.");
    // Follows from the refused start before it: no session exists, so stop fails here and the
    // meeting id below is null.
    EXPECT_EQ(answers[3]["err"], "no recording in progress");
    EXPECT_TRUE(answers[4]["ok"]["port"].is_number());
    EXPECT_EQ(answers[4]["ok"]["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(answers[5]["err"], "Command Nope not found");
    EXPECT_EQ(answers[6], (json{{"id", 6}, {"ok", nullptr}}));
}

}  // namespace
