/*
 * Runs the file, dialog, link opener and vault commands through PluginFixture the way a window
 * would call them, and checks both the replies and what happened on disk or in the fake launcher.
 * Access to files is built on state: a dialog's answer grants one path for one kind of use, and
 * later read or write calls are judged against it. The vault test runs through two fixtures over
 * the same folder, so what the second one reads must have come from the snapshot. A small part
 * checks the parsing of locale and release strings without the fixture.
 */
#include "platform/plugins/minisign.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pendro::testing {
namespace {

namespace fs = std::filesystem;

// The name holds only the process id, so every TempDir of this process is the same folder and two
// must not be alive at once. Tests declare it before the fixture, so it is removed after the
// fixture is gone.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("pendro-files-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call looks at it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FileAccess, OnlyPathsADialogReturnedToThatWindow) {
    TempDir dir;
    PluginFixture f;
    const auto picked = dir.path / "attachment.pdf";
    const auto other = dir.path / "secret.txt";
    write(picked, "PDF bytes");
    write(other, "not yours");

    // The file exists and will be picked later; only the missing dialog answer makes this call
    // fail.
    const auto not_picked = f.call("main", "plugin:fs|read_file", {{"path", picked.string()}});
    EXPECT_EQ(not_picked.value,
              "forbidden path: " + picked.string() + " was not picked in a file dialog of this window");

    // The fake dialog returns this path, standing in for the user's choice.
    f.dialogs.answer = picked;
    const auto opened = f.call("main", "plugin:dialog|open",
                               {{"title", "Attach"}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}});
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.value, picked.string());
    // Stops the test here if no dialog was recorded, since the next lines index the first one.
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].window, "main");
    EXPECT_EQ(f.dialogs.shown[0].filters.at(0).extensions, std::vector<std::string>{"pdf"});

    const auto contents = f.call("main", "plugin:fs|read_file", {{"path", picked.string()}});
    ASSERT_TRUE(contents.ok) << contents.value;
    EXPECT_EQ(platform::decode_base64(contents.value.get<std::string>()), "PDF bytes");

    // The grant covers the picked path only. The neighbouring file stays closed however its path
    // is spelled, and a bare file name does not stand for the picked file.
    for (const auto& path : {other.string(), (dir.path / "." / "secret.txt").string(), std::string("attachment.pdf"),
                             (dir.path / "sub" / ".." / "secret.txt").string()})
        EXPECT_FALSE(f.call("main", "plugin:fs|read_file", {{"path", path}}).ok) << path;
    // An opened file is for reading; writing needs the save dialog.
    EXPECT_FALSE(f.call("main", "plugin:fs|write_file", {{"path", picked.string()}, {"data", "eA=="}}).ok);
    EXPECT_EQ(read(picked), "PDF bytes");
    // Another window may not use main's pick, and is refused the command anyway.
    EXPECT_TRUE(
        refused_by_acl(f.call("pill", "plugin:fs|read_file", {{"path", picked.string()}}), "plugin:fs|read_file"));
}

// The counterpart for writing: a save dialog grants writing but not reading, and a failed write
// must leave the folder as it was.
TEST(FileAccess, WritesGoOnlyToTheSavedPathAndReplaceItWhole) {
    TempDir dir;
    PluginFixture f;
    const auto target = dir.path / "filled.pdf";
    write(target, "old");
    // The target already exists, so a refused call that had opened it for writing would show as
    // lost content in the next check.
    EXPECT_FALSE(f.call("main", "plugin:fs|write_file", {{"path", target.string()}, {"data", "bmV3"}}).ok);
    EXPECT_EQ(read(target), "old");

    f.dialogs.answer = target;
    ASSERT_EQ(f.call("main", "plugin:dialog|save", {{"defaultPath", "filled.pdf"}}).value, target.string());
    const auto written =
        f.call("main", "plugin:fs|write_file", {{"path", target.string()}, {"data", "bmV3IGNvbnRlbnRz"}});
    ASSERT_TRUE(written.ok) << written.value;
    EXPECT_EQ(read(target), "new contents");
    // The path is granted here, so it is the undecodable data that makes the call fail.
    EXPECT_FALSE(f.call("main", "plugin:fs|write_file", {{"path", target.string()}, {"data", "not base64!"}}).ok);
    EXPECT_FALSE(f.call("main", "plugin:fs|read_file", {{"path", target.string()}}).ok) << "saved is not readable";
    // Counted after both the successful and the failed write, so leftovers of either would show.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(FileAccess, ACancelledDialogAnswersNullAndGrantsNothing) {
    PluginFixture f;
    // An empty answer plays the user closing the dialog. That is a successful call with a null
    // value, so a page can tell it from an error.
    f.dialogs.answer.reset();
    const auto r = f.call("main", "plugin:dialog|open");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    // Picking several files is refused as a request, unlike a cancelled dialog.
    EXPECT_FALSE(f.call("main", "plugin:dialog|open", {{"multiple", true}}).ok);
}

TEST(Opener, OnlyWebAndMailLinksReachTheSystemHandler) {
    PluginFixture f;
    // A link must have an allowed scheme, in upper or lower case, and be well formed: a web
    // address without a host, or with a space or newline in it, is refused like a foreign scheme.
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://meet.example.com/abc?x=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,<script>x</script>", false},
        {"ms-settings:privacy-microphone", false},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", false},
        {"pendro://share/1", false},
        {"https:///nohost", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"/usr/bin/xterm", false},
        {"-e https://x.y", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The launcher is shared by all cases, so the growth of its list is compared: one entry
        // for an opened link, none for a refused one.
        const auto before = f.launcher.launched.size();
        const auto r = f.call("main", "plugin:shell|open", {{"path", c.url}});
        EXPECT_EQ(r.ok, c.opened) << c.url << ": " << r.value;
        EXPECT_EQ(f.launcher.launched.size() - before, c.opened ? 1u : 0u) << c.url;
    }
    // Settings addresses have a message of their own, apart from the general one that names the
    // refused scheme.
    EXPECT_EQ(f.call("main", "plugin:shell|open", {{"path", "ms-settings:privacy-microphone"}}).value,
              "system settings pages cannot be opened on this platform");
    EXPECT_EQ(f.call("main", "plugin:shell|open", {{"path", "file:///etc/passwd"}}).value,
              "refused to open a file: address; only http, https and mailto links are opened");
    // The address alone would be opened; asking for a particular program is what gets the call
    // refused.
    EXPECT_FALSE(f.call("main", "plugin:shell|open", {{"path", "https://x.y"}, {"with", "firefox"}}).ok);
}

TEST(OsInfo, LocaleAndVersionReading) {
    // The encoding after the dot and the modifier after the @ are dropped, and the underscore
    // becomes a hyphen. C and POSIX name no language, so they give nothing.
    EXPECT_EQ(platform::locale_from_env("de_DE.UTF-8"), "de-DE");
    EXPECT_EQ(platform::locale_from_env("en_US"), "en-US");
    EXPECT_EQ(platform::locale_from_env("sr_RS@latin"), "sr-RS");
    EXPECT_EQ(platform::locale_from_env("C.UTF-8"), std::nullopt);
    EXPECT_EQ(platform::locale_from_env("POSIX"), std::nullopt);
    // VERSION_ID may be quoted or bare, and a release file without it gives no version.
    EXPECT_EQ(platform::os_release_version("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"), "12");
    EXPECT_EQ(platform::os_release_version("VERSION_ID=24.04"), "24.04");
    EXPECT_EQ(platform::os_release_version("ID=arch\n"), std::nullopt);
    EXPECT_EQ(platform::current_os().platform, "linux");
}

TEST(Vault, SealsRecordsUnderThePasswordAndOnlyMainMayUseIt) {
    TempDir dir;
    {
        // The inner scope ends this fixture before the snapshot is examined, so the later one
        // cannot share its memory.
        PluginFixture f({}, dir.path);
        // Initializing comes first: until then, even creating a client is refused.
        EXPECT_EQ(f.call("main", "plugin:vault|create_client", {{"client", "c"}}).value,
                  "the vault is not initialized");
        // The snapshot path may not climb out of the vault's folder.
        EXPECT_FALSE(f.call("main", "plugin:vault|initialize", {{"snapshotPath", "../escape"}, {"password", "pw"}}).ok);
        ASSERT_TRUE(f.call("main", "plugin:vault|initialize", {{"password", "pw"}}).ok);
        ASSERT_TRUE(f.call("main", "plugin:vault|create_client", {{"client", "c"}}).ok);
        ASSERT_TRUE(
            f.call("main", "plugin:vault|save_store_record", {{"client", "c"}, {"key", "k"}, {"value", {1, 2, 3}}}).ok);
        ASSERT_TRUE(f.call("main", "plugin:vault|save_secret",
                           {{"client", "c"}, {"vault", "v"}, {"recordPath", "r"}, {"secret", {9, 9}}})
                        .ok);
        ASSERT_TRUE(f.call("main", "plugin:vault|save").ok);
        EXPECT_TRUE(refused_by_acl(f.call("pill", "plugin:vault|get_store_record", {{"client", "c"}, {"key", "k"}}),
                                   "plugin:vault|get_store_record"));
    }
    const auto sealed = read(dir.path / "vault.snapshot");
    // The record's three bytes must not appear in the file as a plain run.
    EXPECT_EQ(sealed.find(std::string("\x01\x02\x03")), std::string::npos);
    EXPECT_EQ(fs::status(dir.path / "vault.snapshot").permissions() & fs::perms::group_read, fs::perms::none);

    PluginFixture again({}, dir.path);
    // A wrong password is reported as an error and does not spoil the fixture: the same one opens
    // the vault with the right password next.
    EXPECT_EQ(again.call("main", "plugin:vault|initialize", {{"password", "wrong"}}).value,
              "the vault password is wrong or the snapshot is damaged");
    ASSERT_TRUE(again.call("main", "plugin:vault|initialize", {{"password", "pw"}}).ok);
    ASSERT_TRUE(again.call("main", "plugin:vault|load_client", {{"client", "c"}}).ok);
    EXPECT_EQ(again.call("main", "plugin:vault|get_store_record", {{"client", "c"}, {"key", "k"}}).value,
              nlohmann::json::array({1, 2, 3}));
    // The secret was saved under vault v and record r. Asking the record store for the joined key
    // must give null, so secrets cannot be fetched through the command for ordinary records.
    EXPECT_EQ(again.call("main", "plugin:vault|get_store_record", {{"client", "c"}, {"key", "v/r"}}).value, nullptr);
    // Loading does not create: an unknown client is an error.
    EXPECT_FALSE(again.call("main", "plugin:vault|load_client", {{"client", "nobody"}}).ok);
}

}  // namespace
}  // namespace pendro::testing
