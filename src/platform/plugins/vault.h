#pragma once
// The encrypted vault: named clients holding store records (readable) and
// secrets (write-only), kept in one snapshot file in the application's data
// folder, sealed with XSalsa20-Poly1305 under the hash of the vault password.

#include "base/result.h"
#include "platform/ipc_router.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pendro::platform {

using Bytes = std::vector<std::uint8_t>;
using PasswordHash = std::function<std::vector<std::uint8_t>(std::string_view)>;

class Vault {
public:
    Vault(std::filesystem::path folder, PasswordHash hash);
    ~Vault();

    // Opens (or starts) the snapshot `name` in the vault folder; a bare file name.
    std::optional<Error> initialize(const std::string& name, const std::string& password);
    std::optional<Error> create_client(const std::string& client);
    std::optional<Error> load_client(const std::string& client);
    std::optional<Error> save_store_record(const std::string& client, const std::string& key, Bytes value);
    Result<std::optional<Bytes>> get_store_record(const std::string& client, const std::string& key);
    std::optional<Error> save_secret(const std::string& client, const std::string& vault, const std::string& record,
                                     Bytes secret);
    // Seals the state and replaces the snapshot file in one rename.
    std::optional<Error> save();

private:
    struct Client {
        std::map<std::string, Bytes> store;
        std::map<std::string, Bytes> secrets;  // "vault/record" → secret; never read back
    };
    std::optional<Error> need_open() const;
    Client* client(const std::string& name);

    std::filesystem::path folder_;
    PasswordHash hash_;
    std::mutex mutex_;
    std::optional<std::filesystem::path> snapshot_;
    std::array<std::uint8_t, 32> key_{};
    std::map<std::string, Client> clients_;
};

void register_vault_plugin(IpcRouter& router, Vault& vault);

}  // namespace pendro::platform
