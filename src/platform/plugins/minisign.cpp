/*
 * Reads minisign public keys and signatures from text and checks data against them with libsodium.
 * The two parse functions only check the layout and cut out the fields; nothing is proven until
 * verify_minisign has returned no error. It compares the key ids, then checks the signature over
 * the data, then the global signature over the trusted comment. Do not rely on the trusted comment
 * before that.
 */
#include "platform/plugins/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pendro::platform {

namespace {

// The lines are views into the given text, which must outlive them. Blank lines are dropped and a
// Windows line end is trimmed: "a\r\n\nb" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// There is no bounds check here: callers first make sure that offset + N bytes are present.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t offset) {
    std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Four characters hold three bytes, and the extra three leave room for a remainder: 56
    // characters get 45 places for the 42 bytes of a key.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character without failing, so
    // comparing that pointer with the end of the text is what refuses trailing characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.empty()) return Error{"the update public key is empty"};
    // Taking the last line accepts a key with or without its comment line. A comment alone turns
    // into empty text and fails the size check.
    const auto line = lines.back().starts_with("untrusted comment:") ? std::string_view() : lines.back();
    const auto bytes = decode_base64(line);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10.
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return Error{"the update public key is not a minisign Ed25519 key"};
    MinisignKey key;
    copy_to(key.key_id, *bytes, 2);
    copy_to(key.public_key, *bytes, 10);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:"))
        return Error{"the update signature is not a minisign signature"};
    const auto sig = decode_base64(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!sig || sig->size() != 74) return Error{"the update signature is not a minisign signature"};
    MinisignSignature out;
    // Case tells the two forms apart: "ED" signs a hash of the data, "Ed" the data itself.
    if (sig->compare(0, 2, "ED") == 0)
        out.prehashed = true;
    else if (sig->compare(0, 2, "Ed") != 0)
        return Error{"the update signature uses an unknown algorithm"};
    copy_to(out.key_id, *sig, 2);
    copy_to(out.signature, *sig, 10);
    // The space belongs to the prefix, because the signed text starts after it.
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!lines[2].starts_with(kTrusted)) return Error{"the update signature has no trusted comment"};
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return Error{"the update signature's global signature is malformed"};
    copy_to(out.global_signature, *global, 0);
    return out;
}

std::optional<Error> verify_minisign(const MinisignKey& key, const MinisignSignature& s, std::string_view data) {
    // Gives a clearer error when the wrong key is used; the proof lies in the signature checks
    // below.
    if (key.key_id != s.key_id) return Error{"the update was signed with another key"};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int verdict = -1;
    if (s.prehashed) {
        // The digest must have the full 64 bytes, the BLAKE2b length minisign signs; a shorter one
        // would match no signature.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
        verdict = crypto_sign_verify_detached(s.signature.data(), digest, sizeof digest, key.public_key.data());
    } else {
        verdict = crypto_sign_verify_detached(s.signature.data(), bytes, data.size(), key.public_key.data());
    }
    if (verdict != 0) return Error{"the update's signature does not match its contents"};
    // The signer covered the 64 signature bytes followed by the comment, so this order must be
    // kept. It binds the comment to this signature and stops one from being moved to another.
    std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    global += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.public_key.data()) != 0)
        return Error{"the update signature's trusted comment was altered"};
    return std::nullopt;
}

}  // namespace pendro::platform
