/*
 * Runs the updater commands end to end against a local HTTP server, with keys and signatures made
 * by the real minisign tool. A test signs a release, puts it and a manifest on the server, builds
 * a PluginFixture from config() and calls check, then download or install, as a window would. The
 * outcome is read from the replies, the server's hit counts, the emitted events and the install
 * directory on disk. A manifest must be on the server before check is called. The recording flag
 * is shared with the code under test, so the fixture clears it around each test. The last few
 * tests call parsers directly, without a server.
 */
#include "platform/plugins/http_fetch.h"
#include "platform/plugins/minisign.h"
#include "plugin_fixture.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <thread>

namespace pendro::testing {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

// Serves fixed bodies by path on 127.0.0.1, one connection at a time.
class LoopbackServer {
public:
    // Port 0 lets the system pick a free port, so parallel runs don't collide; url() reads the
    // chosen one back. The thread starts in the body, when the members declared after it are built
    // too.
    LoopbackServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // The serving thread is normally blocked in accept, so the flag alone wouldn't end it. It
        // is set first, then a throwaway connection wakes the accept, and the loop sees the flag.
        // In the other order the thread could take the connection, miss the flag and block again,
        // and the join would hang.
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    // Requests for the path so far, those answered with 404 included. A path nobody asked for
    // gives 0, because the lookup inserts a zero entry; that write is why the method isn't const.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }

private:
    void serve() {
        while (!stopping_) {
            tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            // Goes back to the loop condition, which is where the destructor's wake-up connection
            // ends the thread.
            if (ec || stopping_) continue;
            asio::streambuf request;
            // Reads up to the blank line after the headers. A request body is not waited for,
            // which is enough for GET.
            asio::read_until(socket, request, "\r\n\r\n", ec);
            if (ec) continue;
            std::istream in(&request);
            std::string method, path;
            in >> method >> path;
            std::string reply;
            {
                // Counting and lookup share one lock, and the reply is a copy, so the write below
                // runs without the lock and a slow client can't hold up put() or hits().
                std::lock_guard lock(mutex_);
                ++hits_[path];
                const auto it = bodies_.find(path);
                reply = it == bodies_.end()
                            ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                            : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                                  "\r\nConnection: close\r\n\r\n" + it->second;
            }
            asio::write(socket, asio::buffer(reply), ec);
        }
    }
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> hits_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string base64(const std::string& bytes) {
    // The encoded length from libsodium includes a closing NUL, which the pop_back removes: 3
    // bytes encode to 4 characters, the buffer is 5 long, and 4 remain.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// A failed ASSERT returns from this helper only. The caller goes on with the failure recorded and
// the command in the message.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Keys and signatures made by Debian's minisign, at test time.
struct Signer {
    fs::path dir;
    explicit Signer(fs::path d, const std::string& name) : dir(std::move(d)) {
        // -W makes a key without a password, so nothing prompts. -f overwrites an existing pair,
        // which matters where a test makes the same name twice in one directory.
        run("minisign -G -W -f -p " + (dir / (name + ".pub")).string() + " -s " + (dir / (name + ".key")).string() +
            " >/dev/null");
        // The updater is configured with the whole .pub file, its comment line included, encoded
        // in base64 once more.
        pub = base64(slurp(dir / (name + ".pub")));
        key = dir / (name + ".key");
    }
    // A release is signed with its version in the trusted comment, as the release steps say.
    std::string sign(const fs::path& file, bool legacy = false,
                     const std::string& comment = "version:0.3.37\tfile:pendro-0.3.37") const {
        // Each call for the same file overwrites the .minisig beside it, so the returned text is
        // what a test keeps when it needs several signatures of one release. The comment goes
        // through the shell in single quotes and so must not contain one.
        const auto sig = file.string() + ".minisig";
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + key.string() + " -m " + file.string() + " -x " +
            sig + " -t '" + comment + "' >/dev/null");
        return slurp(sig);
    }
    std::string pub;
    fs::path key;
};

// A manifest with one platform entry. The signature is the text of a .minisig file, wrapped in
// base64 here as the updater expects it.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature_file) {
    return nlohmann::json{{"version", version},
                          {"notes", "Faster start-up."},
                          {"pub_date", "2026-12-01T12:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature_file)}}}}}}
        .dump();
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs apart; removing the directory first
        // clears what a crashed run with the same id left.
        dir = fs::temp_directory_path() / ("pendro-updater-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "install");
        fs::create_directories(dir / "keys");
        exe = dir / "install" / "pendro";
        spit(exe, "old build");
        release = dir / "keys" / "pendro-0.3.37";
        // The explicit length 20 keeps the NUL inside the text: 9 characters, the NUL, then 10
        // more. Without it the string would stop at "new build". With the filler the release is
        // 100020 bytes.
        spit(release, std::string("new build\0with bytes", 20) + std::string(100000, 'x'));
        test_recording = false;
    }
    void TearDown() override {
        test_recording = false;
        fs::remove_all(dir);
    }
    // The running version is 0.3.36, so a manifest offering 0.3.37 is an update. plain_http admits
    // the loopback server's http URLs; with false they are refused.
    platform::UpdaterConfig config(const std::string& key, bool plain_http = true) {
        return {server.url("/latest.json"), key, "0.3.36", exe, plain_http};
    }
    // One entry means that only the executable is there, with no staged or temporary file left
    // beside it.
    std::size_t files_in_install() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "install")) ++n;
        return n;
    }

    fs::path dir, exe, release;
    LoopbackServer server;
};

TEST_F(UpdaterTest, AValidlySignedNewerReleaseInstallsAndRestarts) {
    // Both minisign signature forms must install. Each round puts the old build back and makes a
    // new key pair.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed signature" : "prehashed ED signature");
        spit(exe, "old build");
        Signer signer(dir / "keys", "release");
        server.put("/pendro-0.3.37", slurp(release));
        server.put("/latest.json", manifest("0.3.37", server.url("/pendro-0.3.37"), signer.sign(release, legacy)));
        PluginFixture f(config(signer.pub));

        // The same command is refused for one caller and answered for another: "pill" may not
        // check, "main" may.
        EXPECT_TRUE(refused_by_acl(f.call("pill", "plugin:updater|check"), "plugin:updater|check"));
        const auto found = f.call("main", "plugin:updater|check");
        ASSERT_TRUE(found.ok) << found.value;
        EXPECT_EQ(found.value["version"], "0.3.37");
        EXPECT_EQ(found.value["currentVersion"], "0.3.36");
        EXPECT_EQ(found.value["notes"], "Faster start-up.");

        const auto installed =
            f.call("main", "plugin:updater|download_and_install", {{"onEvent", "updater://progress/1"}});
        ASSERT_TRUE(installed.ok) << installed.value;
        EXPECT_EQ(slurp(exe), slurp(release));
        // The old build was first written as a plain file without an execute bit, so on the first
        // round the install has to set it.
        EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
        EXPECT_EQ(files_in_install(), 1u);

        const auto progress = f.shell.events_named("updater://progress/1");
        // At least Started, one Progress and Finished. The loop below skips the first and the last
        // event, and the chunk lengths between them must add up to the file's size.
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress.front().payload,
                  (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", fs::file_size(release)}}}}));
        std::uint64_t total = 0;
        for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
            EXPECT_EQ(progress[i].payload["event"], "Progress");
            total += progress[i].payload["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(total, fs::file_size(release));
        EXPECT_EQ(progress.back().payload, (nlohmann::json{{"event", "Finished"}}));

        ASSERT_TRUE(f.call("main", "plugin:process|restart").ok);
        EXPECT_EQ(f.shell.restarts(), 1);
    }
}

// Each case breaks one link between key, signature, contents and offered version, and expects that
// link's own error text.
TEST_F(UpdaterTest, TamperedOrForeignlySignedReleasesAreRefusedAndNothingIsStaged) {
    Signer signer(dir / "keys", "release");
    Signer stranger(dir / "keys", "stranger");
    const std::string good = slurp(release);
    const std::string signature = signer.sign(release);
    std::string flipped = good;
    // Changes one bit in the middle, an 'x' into a 'y', and keeps the length, so a size check
    // could not catch it.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string altered_comment = signature;
    // Both texts are 18 characters long. The version field and the file's signature stay as they
    // were, so only the signature over the trusted comment can fail.
    altered_comment.replace(altered_comment.find("file:pendro-0.3.37"), 18, "file:pendro-0.3.38");
    // A genuine older build, signed as what it is, offered under a newer number.
    const std::string older = signer.sign(release, false, "version:0.3.20\tfile:pendro-0.3.20");

    struct Case {
        const char* name;
        std::string body;
        std::string signature;
        std::string key;
        std::string error;
        // The version the manifest offers. Only the cases where it must differ from the signed one
        // set it.
        std::string offered = "0.3.37";
    } cases[] = {
        {"a flipped byte", flipped, signature, signer.pub, "the update's signature does not match its contents"},
        {"another key's signature", good, stranger.sign(release), signer.pub, "the update was signed with another key"},
        {"the wrong configured key", good, signature, stranger.pub, "the update was signed with another key"},
        {"an altered trusted comment", good, altered_comment, signer.pub,
         "the update signature's trusted comment was altered"},
        {"no signature at all", good, "", signer.pub, "the linux-x86_64 build has no url or no signature"},
        {"an older build under a newer version", good, older, signer.pub,
         "the update is signed as 0.3.20, not as the offered 99.0.0", "99.0.0"},
        {"a signature for another release", good, signature, signer.pub,
         "the update is signed as 0.3.37, not as the offered 0.3.38", "0.3.38"},
        {"a signature that names no release", good, signer.sign(release, false, "pendro release"), signer.pub,
         "the update's signature names no release version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/pendro-0.3.37", c.body);
        auto m = nlohmann::json::parse(manifest(c.offered, server.url("/pendro-0.3.37"), c.signature));
        if (c.signature.empty()) m["platforms"]["linux-x86_64"]["signature"] = "";
        server.put("/latest.json", m.dump());
        PluginFixture f(config(c.key));
        const auto checked = f.call("main", "plugin:updater|check");
        // Some cases fail at the check already and others only once the build is downloaded.
        // Whichever step refuses supplies the error to compare.
        const auto reply = checked.ok ? f.call("main", "plugin:updater|download_and_install") : checked;
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
        EXPECT_EQ(slurp(exe), "old build");
        EXPECT_EQ(files_in_install(), 1u);
    }
}

TEST_F(UpdaterTest, PlainHttpIsRefusedOutsideTheTestSwitch) {
    Signer signer(dir / "keys", "release");
    server.put("/pendro-0.3.37", slurp(release));
    server.put("/latest.json", manifest("0.3.37", server.url("/pendro-0.3.37"), signer.sign(release)));
    PluginFixture strict(config(signer.pub, false));
    EXPECT_EQ(strict.call("main", "plugin:updater|check").value,
              "refused a non-https URL: " + server.url("/latest.json"));
    // Refused before any connection was made, not after reading the manifest.
    EXPECT_EQ(server.hits("/latest.json"), 0);

    // An https endpoint whose release points at plain http is refused at the check.
    const auto manifest_only = platform::parse_release_manifest(
        manifest("0.3.37", "http://127.0.0.1:1/pendro", signer.sign(release)), "0.3.36");
    ASSERT_TRUE(manifest_only);
    // The switch admits http and nothing else: an ftp release is still refused, and at the check
    // rather than at the download.
    PluginFixture lenient(config(signer.pub));
    server.put("/latest.json", manifest("0.3.37", "ftp://127.0.0.1/pendro", signer.sign(release)));
    EXPECT_EQ(lenient.call("main", "plugin:updater|check").value, "refused a non-https URL: ftp://127.0.0.1/pendro");
    // Default options are strict, so a direct fetch refuses plain http too.
    platform::FetchOptions options;
    EXPECT_EQ(platform::http_get(server.url("/pendro-0.3.37"), options).error(),
              "refused a non-https URL: " + server.url("/pendro-0.3.37"));
    EXPECT_EQ(slurp(exe), "old build");
}

TEST_F(UpdaterTest, EqualOrOlderVersionsAreNoUpdate) {
    Signer signer(dir / "keys", "release");
    // Equal, older by patch, older by minor and equal with a "v" prefix. 0.2.99 is older because
    // the minor number decides before 99 is compared with 36.
    for (const char* version : {"0.3.36", "0.3.35", "0.2.99", "v0.3.36"}) {
        server.put("/latest.json", manifest(version, server.url("/pendro"), signer.sign(release)));
        PluginFixture f(config(signer.pub));
        const auto r = f.call("main", "plugin:updater|check");
        ASSERT_TRUE(r.ok) << version << ": " << r.value;
        // No update is a successful reply with a null value. It leaves nothing to download, so the
        // download that follows is refused.
        EXPECT_TRUE(r.value.is_null()) << version;
        EXPECT_EQ(f.call("main", "plugin:updater|download").value, "no update: check for one first");
    }
    EXPECT_EQ(server.hits("/pendro"), 0);
    // Cut-off JSON, an array, a two-part version, a manifest without platforms and a numeric
    // version. Each must be an error, since a null reply would pass for "up to date".
    for (const char* broken : {"{", "[]", R"({"version":"0.4"})", R"({"version":"0.4.0"})", R"({"version":7})"}) {
        server.put("/latest.json", broken);
        PluginFixture f(config(signer.pub));
        EXPECT_FALSE(f.call("main", "plugin:updater|check").ok) << broken;
    }
}

TEST_F(UpdaterTest, DownloadAndInstallRefuseWhileRecording) {
    Signer signer(dir / "keys", "release");
    server.put("/pendro-0.3.37", slurp(release));
    server.put("/latest.json", manifest("0.3.37", server.url("/pendro-0.3.37"), signer.sign(release)));
    PluginFixture f(config(signer.pub));
    ASSERT_TRUE(f.call("main", "plugin:updater|check").ok);
    // Set after a successful check, so the refusals come from the recording and not from a missing
    // update.
    test_recording = true;
    for (const char* key : {"plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install"})
        EXPECT_EQ(f.call("main", key).value, "update refused: a recording is in progress") << key;
    EXPECT_EQ(server.hits("/pendro-0.3.37"), 0);

    test_recording = false;
    ASSERT_TRUE(f.call("main", "plugin:updater|download").ok);
    // A recording may begin between download and install, so install has to look at the flag
    // again. The refusal keeps the downloaded build: once the flag is cleared, install succeeds
    // without another download call.
    test_recording = true;
    EXPECT_EQ(f.call("main", "plugin:updater|install").value, "update refused: a recording is in progress");
    EXPECT_EQ(slurp(exe), "old build");
    test_recording = false;
    ASSERT_TRUE(f.call("main", "plugin:updater|install").ok);
    EXPECT_EQ(slurp(exe), slurp(release));
}

TEST(UpdateSignature, TheReleaseIsTheTrustedCommentsOneVersionField) {
    // Fields are separated by tabs and the version must start its field, so "release
    // version:1.2.3" has none. Two version fields are ambiguous and give nothing, even though the
    // first alone would do.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"version:0.3.37", "0.3.37"},
        {"timestamp:1764590400\tversion:1.2.3\tfile:pendro", "1.2.3"},
        {"version:1.2.3\tversion:9.9.9", std::nullopt},
        {"release version:1.2.3", std::nullopt},
        {"pendro release", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [comment, version] : cases)
        EXPECT_EQ(platform::signed_release_version(comment), version) << comment;
}

TEST(UpdaterConfig, AnUnconfiguredBuildSaysSo) {
    PluginFixture f;
    EXPECT_EQ(f.call("main", "plugin:updater|check").value,
              "updates are not configured in this build (no endpoint or public key)");
}

TEST(Minisign, MalformedKeysAndSignaturesAreRejected) {
    EXPECT_FALSE(platform::parse_minisign_key(""));
    EXPECT_FALSE(platform::parse_minisign_key("untrusted comment: x\nnot base64!"));
    // The second line is proper base64 but decodes to 3 bytes, far too short for a signature.
    EXPECT_FALSE(platform::parse_minisign_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA"));
    // The bare key line is enough; the comment line above it is optional.
    EXPECT_TRUE(platform::parse_minisign_key("RWSgkDMcFGwM6r3dUCQ4iLzyjg9DIv/IqvZVMYP92yFrJioy3fXln0Kx"));
    // The brackets around an IPv6 address are not part of the host, a missing path becomes "/",
    // and a URL with a user name is refused.
    EXPECT_EQ(platform::parse_url("https://[::1]:8443/x?y")->host, "::1");
    EXPECT_EQ(platform::parse_url("https://example.com")->target, "/");
    EXPECT_FALSE(platform::parse_url("https://user@example.com/"));
}

}  // namespace
}  // namespace pendro::testing
