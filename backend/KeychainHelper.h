#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Keeps the login's tokens and e-mail. The tokens go to the desktop's secret store; where no
// secret service answers they fall back to the settings file, which is then made owner-only, and
// once a secret store is there, tokens left in that file move into it. The e-mail lives in the
// settings store. Nothing here waits on the session bus: every call to it is asynchronous.
class KeychainHelper {
public:
    static QCoro::Task<> saveJWT(QString token);
    static QCoro::Task<std::optional<QString>> loadJWT();
    static QCoro::Task<> saveRefreshToken(QString token);
    static QCoro::Task<std::optional<QString>> loadRefreshToken();

    static void saveEmail(const QString& email);
    static std::optional<QString> loadEmail();
    static void deleteEmail();

    // Removes both tokens, then clears the leftovers of the older storage scheme.
    static QCoro::Task<> deleteJWT();
    static QCoro::Task<> cleanupOldKeychainEntries();

    // Whether a secret service is reachable on the session bus, decided once per process (every
    // caller waits for the same answer, and for tokens left in the settings file to move over).
    static QCoro::Task<bool> secretStoreAvailable();

    // Settings keys, also the item names in the secret store.
    static constexpr const char* jwtKey = "zazizeru_jwt_token";
    static constexpr const char* refreshTokenKey = "zazizeru_refresh_token";
    static constexpr const char* emailKey = "zazizeru_user_email";
    static constexpr const char* deviceIdKey = "zazizeru_device_id";
};
