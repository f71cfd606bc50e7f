/*
 * Turns the callback-based command router into a blocking call that a test can make in one line.
 * PluginFixture owns the fakes and the runtime that the plugins are built from, adds four windows,
 * and has call() route one command and wait for its reply. The doubles record what reached them
 * and answer with what the test set beforehand. The helpers at the end recognise an access refusal
 * by its exact text, which tells it apart from a command that was let through and then failed.
 */
#pragma once
// The real router with every platform command of this build, over the
// display-less shell and scriptable dialog, notification and opener doubles.

#include "platform/plugins/plugins.h"
#include "root/vault_hash.h"
#include "support/fake_shell.h"

#include <chrono>
#include <future>
#include <map>
#include <unistd.h>
#include <stdexcept>

namespace pendro::testing {

// Answers before show returns, with whatever the answer holds at that moment; left unset, it
// passes an empty optional.
struct ScriptedDialogs final : platform::FileDialogs {
    std::optional<std::filesystem::path> answer;
    std::vector<platform::FileDialogRequest> shown;
    void show(platform::FileDialogRequest request,
              std::function<void(std::optional<std::filesystem::path>)> done) override {
        shown.push_back(request);
        done(answer);
    }
};

struct RecordingNotifier final : platform::Notifier {
    std::optional<std::string> failure;
    std::vector<std::pair<std::string, std::string>> sent;
    std::mutex mutex;
    std::optional<std::string> notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mutex);
        // Recorded before the result is returned, so a notification that is set to fail still
        // counts as sent.
        sent.emplace_back(title, body);
        return failure;
    }
};

struct RecordingLauncher final : platform::UrlLauncher {
    std::vector<std::string> launched;
    std::optional<std::string> launch(const std::string& url) override {
        launched.push_back(url);
        return std::nullopt;
    }
};

// Inline gives one flag to all sources that include this header. The fixture reads it at call
// time, so a test can flip it after construction, but the value outlives the fixture.
inline std::atomic<bool> test_recording{false};

struct PluginFixture {
    FakeShell shell;
    platform::Runtime runtime{2, 2};
    platform::DeepLinkState deep_links;
    ScriptedDialogs dialogs;
    RecordingNotifier notifier;
    RecordingLauncher launcher;
    // Declared last and so destroyed first, while the shell, runtime and doubles it was built from
    // still exist.
    std::unique_ptr<platform::PlatformPlugins> plugins;

    explicit PluginFixture(platform::UpdaterConfig updater = {}, std::filesystem::path vault_folder = {}) {
        if (updater.current_version.empty()) updater.current_version = "0.3.36";
        // The default vault folder depends on the process id alone, so fixtures in one test binary
        // share it unless a test passes its own.
        platform::PluginSettings settings{
            .identity = {"Pendro", "0.3.36", "app.pendro.desktop"},
            .os = {"linux", "12", "x86_64", "en-US"},
            .updater = std::move(updater),
            .vault_folder = vault_folder.empty() ? std::filesystem::temp_directory_path() /
                                                       ("pendro-vault-" + std::to_string(::getpid()))
                                                 : vault_folder,
            .vault_hash = [](std::string_view p) { return hash_vault_password(p); },
            .recording = [] { return test_recording.load(); },
        };
        plugins = std::make_unique<platform::PlatformPlugins>(
            platform::built_in_access_table(), shell, runtime, deep_links,
            platform::PluginBackends{dialogs, notifier, launcher}, std::move(settings));
        for (const char* label : {"main", "pill", "meeting-banner", "copilot-popout"}) shell.add_window(label);
    }
    ~PluginFixture() { runtime.shutdown(); }

    platform::CommandReply call(const std::string& window, const std::string& key,
                                nlohmann::json args = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<platform::CommandReply>>();
        auto answer = promise->get_future();
        // Promise and flag are shared with the callback because a late reply may come after call()
        // has thrown and its locals are gone. The flag lets the first reply win; a second
        // set_value would throw.
        auto once = std::make_shared<std::once_flag>();
        plugins->route({key, std::move(args), window, [promise, once](platform::CommandReply r) {
                            std::call_once(*once, [&] { promise->set_value(std::move(r)); });
                        }});
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw std::runtime_error(key + " did not answer");
        return answer.get();
    }
};

inline std::string acl_refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }
inline bool refused_by_acl(const platform::CommandReply& r, const std::string& key) {
    return !r.ok && r.value == acl_refusal(key);
}

}  // namespace pendro::testing
