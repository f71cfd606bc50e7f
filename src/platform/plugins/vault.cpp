/*
 * Keeps named clients with their records and secrets in memory, and seals them into one encrypted
 * snapshot file. initialize must succeed first: it derives the key, loads an existing snapshot and
 * sets snapshot_, which the other operations test through need_open. Changes reach the disk only
 * when save is called. The mutex guards the key, the clients and the snapshot path.
 */
#include "platform/plugins/vault.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace pendro::platform {

namespace {

// Starts every snapshot, followed by the nonce and then the sealed JSON. A file that does not
// begin with these 15 bytes is reported as damaged.
constexpr std::string_view kMagic = "PENDRO-VAULT-1\n";
using json = nlohmann::json;

// Keeps the snapshot directly inside the vault folder: separators of both kinds and the two dot
// names are refused, as is a NUL, which would cut the path short in system calls.
bool bare_name(const std::string& name) {
    return !name.empty() && name.size() <= 128 && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

Vault::Vault(std::filesystem::path folder, PasswordHash hash) : folder_(std::move(folder)), hash_(std::move(hash)) {}

Vault::~Vault() {
    // sodium_memzero is used because the compiler may drop an ordinary clearing of memory that is
    // about to be freed.
    sodium_memzero(key_.data(), key_.size());
    for (auto& [name, c] : clients_)
        for (auto& [k, v] : c.secrets) sodium_memzero(v.data(), v.size());
}

// Reads snapshot_, so callers take the mutex first.
std::optional<Error> Vault::need_open() const {
    if (!snapshot_) return Error{"the vault is not initialized"};
    return std::nullopt;
}

// The pointer leads into clients_ and is meant for use while the caller still holds the mutex.
Vault::Client* Vault::client(const std::string& name) {
    const auto it = clients_.find(name);
    return it == clients_.end() ? nullptr : &it->second;
}

std::optional<Error> Vault::initialize(const std::string& name, const std::string& password) {
    if (!bare_name(name)) return Error{"the vault snapshot must be a plain file name"};
    // Hashed before the lock is taken, so a slow hash does not hold up other vault calls.
    const auto digest = hash_(password);
    if (digest.size() != 32) return Error{"the vault password hash must be 32 bytes"};
    std::lock_guard lock(mutex_);
    const auto path = folder_ / name;
    // Loaded into a local map and committed at the end, so a wrong password or damaged file leaves
    // an already open vault as it was.
    std::map<std::string, Client> clients;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream raw;
        raw << in.rdbuf();
        const std::string file = raw.str();
        const auto header = kMagic.size() + crypto_secretbox_NONCEBYTES;
        // The size test must come before the subtraction below, which would wrap around on a short
        // file. With libsodium's 24-byte nonce and 16-byte tag the least size is 15 + 24 + 16 =
        // 55, which leaves an empty plaintext.
        if (file.size() < header + crypto_secretbox_MACBYTES || file.compare(0, kMagic.size(), kMagic) != 0)
            return Error{"the vault snapshot is damaged"};
        std::string plain(file.size() - header - crypto_secretbox_MACBYTES, '\0');
        const auto* nonce = reinterpret_cast<const unsigned char*>(file.data() + kMagic.size());
        // The call authenticates before it decrypts, and a wrong key fails just like altered
        // bytes, so one message covers both.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       reinterpret_cast<const unsigned char*>(file.data() + header),
                                       file.size() - header, nonce, digest.data()) != 0)
            return Error{"the vault password is wrong or the snapshot is damaged"};
        const auto state = json::parse(plain, nullptr, false);
        // The decrypted text is wiped as soon as it is parsed, ahead of the checks that may return
        // early.
        sodium_memzero(plain.data(), plain.size());
        if (!state.is_object()) return Error{"the vault snapshot is damaged"};
        try {
            for (const auto& [cname, c] : state.items())
                clients[cname] = {c.at("store").get<std::map<std::string, Bytes>>(),
                                  c.at("secrets").get<std::map<std::string, Bytes>>()};
        } catch (const json::exception&) {
            // Covers a client without "store" or "secrets" as well as values of the wrong type; at
            // and get both throw here.
            return Error{"the vault snapshot is damaged"};
        }
    }
    // Nothing below this point returns an error, so key, clients and path change together. When no
    // snapshot exists yet, the vault opens empty and the file first appears on save.
    std::copy(digest.begin(), digest.end(), key_.begin());
    clients_ = std::move(clients);
    snapshot_ = path;
    return std::nullopt;
}

std::optional<Error> Vault::create_client(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return e;
    if (name.empty()) return Error{"a vault client needs a name"};
    // An existing client keeps its records; creating it again succeeds and changes nothing.
    clients_.try_emplace(name);
    return std::nullopt;
}

std::optional<Error> Vault::load_client(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return e;
    if (!client(name)) return Error{fmt::format("the vault has no client {}", name)};
    return std::nullopt;
}

std::optional<Error> Vault::save_store_record(const std::string& name, const std::string& key, Bytes value) {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return e;
    Client* c = client(name);
    if (!c) return Error{fmt::format("the vault has no client {}", name)};
    c->store[key] = std::move(value);
    return std::nullopt;
}

Result<std::optional<Bytes>> Vault::get_store_record(const std::string& name, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return *e;
    Client* c = client(name);
    if (!c) return Error{fmt::format("the vault has no client {}", name)};
    const auto it = c->store.find(key);
    // A missing key is a successful empty result, while an unknown client is an error.
    return it == c->store.end() ? std::optional<Bytes>() : std::optional<Bytes>(it->second);
}

std::optional<Error> Vault::save_secret(const std::string& name, const std::string& vault, const std::string& record,
                                        Bytes secret) {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return e;
    Client* c = client(name);
    if (!c) return Error{fmt::format("the vault has no client {}", name)};
    // Both parts form one map key: vault "a" and record "b" are stored under "a/b", and saving
    // there again replaces the secret.
    c->secrets[vault + "/" + record] = std::move(secret);
    return std::nullopt;
}

std::optional<Error> Vault::save() {
    std::lock_guard lock(mutex_);
    if (auto e = need_open()) return e;
    json state = json::object();
    for (const auto& [name, c] : clients_) state[name] = {{"store", c.store}, {"secrets", c.secrets}};
    std::string plain = state.dump();
    std::string file(kMagic);
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    // A fresh random nonce for every save, because the key stays the same and secretbox must not
    // see one nonce twice under one key. It is not secret and goes into the file in the clear.
    randombytes_buf(nonce, sizeof nonce);
    file.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    std::string sealed(plain.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key_.data());
    sodium_memzero(plain.data(), plain.size());
    file += sealed;

    std::error_code ec;
    // The error code is not examined here; if the folder could not be made, opening the temporary
    // file fails and the write below reports it.
    std::filesystem::create_directories(folder_, ec);
    // Written beside the snapshot and renamed over it, so a failed write leaves the previous
    // snapshot intact.
    const auto temp = snapshot_->string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        // Flushed inside the block so that buffered write errors show up before the rename; the
        // stream then closes at the end of the block.
        if (!out.flush()) return Error{fmt::format("cannot write the vault snapshot: {}", temp)};
    }
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(temp, *snapshot_, ec);
    if (ec) return Error{fmt::format("cannot replace the vault snapshot: {}", ec.message())};
    return std::nullopt;
}

// All vault commands are registered as synchronous ones and share the vault by reference, so it
// must outlive the router's handlers. No command here hands a secret back.
void register_vault_plugin(IpcRouter& router, Vault& vault) {
    const auto answer = [](const std::optional<Error>& e) {
        return e ? CommandReply::failure(e->message) : CommandReply::success(nullptr);
    };
    router.add_sync("plugin:vault|initialize", [&vault, answer](const IncomingCall& call) {
        const PluginArgs args(call);
        // The page may name the snapshot, but initialize accepts just a plain file name.
        return answer(vault.initialize(args.optional<std::string>("snapshotPath").value_or("vault.snapshot"),
                                       args.required<std::string>("password")));
    });
    router.add_sync("plugin:vault|create_client", [&vault, answer](const IncomingCall& call) {
        return answer(vault.create_client(PluginArgs(call).required<std::string>("client")));
    });
    router.add_sync("plugin:vault|load_client", [&vault, answer](const IncomingCall& call) {
        return answer(vault.load_client(PluginArgs(call).required<std::string>("client")));
    });
    router.add_sync("plugin:vault|save_store_record", [&vault, answer](const IncomingCall& call) {
        const PluginArgs args(call);
        return answer(vault.save_store_record(args.required<std::string>("client"), args.required<std::string>("key"),
                                              args.required<Bytes>("value")));
    });
    router.add_sync("plugin:vault|get_store_record", [&vault](const IncomingCall& call) {
        const PluginArgs args(call);
        auto found = vault.get_store_record(args.required<std::string>("client"), args.required<std::string>("key"));
        if (!found) return CommandReply::failure(found.error());
        // An absent record is answered with null, not with a failure.
        return CommandReply::success(found.value() ? json(*found.value()) : json(nullptr));
    });
    router.add_sync("plugin:vault|save_secret", [&vault, answer](const IncomingCall& call) {
        const PluginArgs args(call);
        return answer(vault.save_secret(args.required<std::string>("client"), args.required<std::string>("vault"),
                                        args.required<std::string>("recordPath"), args.required<Bytes>("secret")));
    });
    router.add_sync("plugin:vault|save", [&vault, answer](const IncomingCall&) { return answer(vault.save()); });
}

}  // namespace pendro::platform
