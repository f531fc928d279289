#include "server/services/SigningKey.h"

#include "server/services/Crypto.h"
#include "server/services/ServerLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zaz::server {
namespace {

constexpr std::size_t kMinSecretLength = 32;
const char* const kOwnKeyRemedy = "remove it to make a new key (signs everyone out)";

// `remedy` says what to do about a damaged file.
std::optional<std::string> readKeyFile(const std::string& path, const std::string& remedy,
                                       std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600); // keep it private even if someone loosened it
    std::string text(256, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0) {
        error = "the key file " + path + " is empty";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const auto key = crypto::base64UrlDecode(text);
    if (!key || key->size() < kMinSecretLength) {
        error = "the key file " + path + " is damaged; " + remedy;
        return std::nullopt;
    }
    return key;
}

} // namespace

std::optional<std::string> loadSigningKey(const std::string& dataDir, const std::string& keyFile,
                                          std::string& error) {
    if (const char* secret = std::getenv("ZAZ_JWT_SECRET"); secret && *secret) {
        if (!keyFile.empty()) {
            error = "give ZAZ_JWT_SECRET or a signing key file, not both";
            return std::nullopt;
        }
        if (std::strlen(secret) < kMinSecretLength) {
            error = "ZAZ_JWT_SECRET must be at least 32 characters";
            return std::nullopt;
        }
        return std::string(secret);
    }
    if (!keyFile.empty())
        return readKeyFile(keyFile, "it must hold at least 32 bytes in base64url", error);

    const std::string path = dataDir + "/jwt-signing.key";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return readKeyFile(path, kOwnKeyRemedy, error);
        error = "cannot create " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string encoded = crypto::randomToken(32) + "\n";
    const ssize_t n = ::write(fd, encoded.data(), encoded.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(encoded.size())) {
        ::unlink(path.c_str());
        error = "cannot write " + path;
        return std::nullopt;
    }
    return readKeyFile(path, kOwnKeyRemedy, error);
}

std::string signingKeyFingerprint(const std::string& key) {
    return crypto::sha256Hex("zazizeru-server signing key fingerprint\n" + key);
}

bool agreeOnSigningKey(AccountStore& store, const std::string& key, bool shared, std::string& error) {
    constexpr const char* kSetting = "signing_key_fingerprint";
    const std::string fingerprint = signingKeyFingerprint(key);
    const std::string recorded = store.claimSetting(kSetting, fingerprint);
    if (recorded == fingerprint)
        return true;
    if (!shared) {
        store.replaceSetting(kSetting, fingerprint);
        log::line("the signing key changed: tokens signed with the earlier key are no longer accepted");
        return true;
    }
    error = "the database is in use with another signing key (fingerprint " + recorded.substr(0, 12) +
            "..., this one's " + fingerprint.substr(0, 12) +
            "...); give every replica the same ZAZ_JWT_SECRET or --signing-key-file";
    return false;
}

} // namespace zaz::server
