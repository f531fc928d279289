/*
 * Hashes and checks passwords in libsodium's crypto_pwhash string form, with at most four calls at
 * a time, since every hash or verify holds one semaphore slot for its whole run; the hash made at
 * construction gives verifyDummy a real string to check against.
 */
#include "server/services/PasswordHasher.h"

#include <sodium.h>

namespace zaz::server {
namespace {

// Holds one hasher slot for its scope: the constructor blocks until a slot is free, and the
// destructor hands it back even when the call returns early.
class Slot {
public:
    explicit Slot(std::counting_semaphore<64>& slots)
        : m_slots(slots) {
        m_slots.acquire();
    }
    ~Slot() { m_slots.release(); }

private:
    std::counting_semaphore<64>& m_slots;
};

} // namespace

PasswordHasher::PasswordHasher() {
    m_dummyHash = hash("not a real password, only for timing");
}

std::string PasswordHasher::hash(const std::string& password) {
    Slot slot(m_slots);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool PasswordHasher::verify(const std::string& storedHash, const std::string& password) {
    Slot slot(m_slots);
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyDummy(const std::string& password) {
    // When the dummy hash failed at construction, this returns at once without spending the time.
    if (!m_dummyHash.empty())
        verify(m_dummyHash, password);
}

} // namespace zaz::server
