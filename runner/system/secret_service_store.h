#pragma once

// The desktop's keyring (the Secret Service on the session bus, through
// libsecret): one secret item per key, in the default collection, so the
// secrets are kept encrypted by the keyring and never in a file of ours.
//
// Every call blocks (it talks to the service over D-Bus and may wait for the
// keyring to unlock): run it off the window thread. Calls may come from any
// one thread at a time; this header includes no Qt and no GLib.

#include <optional>
#include <string>

namespace runner {

struct SecretReadResult {
    // The call reached the keyring and it answered.
    bool ok = false;
    // The stored bytes; none when nothing is stored under the key.
    std::optional<std::string> value;
};

class SecretServiceStore {
public:
    // The schema of our items: the key is their one attribute.
    static constexpr const char *schemaName = "com.mirvo.calendar.SecureSession";

    // Not ok when there is no service, the keyring stays locked, or an item
    // found cannot be read.
    static SecretReadResult read(const std::string &key);
    // Replaces the item of the key; false for any failure (nothing stored then).
    static bool write(const std::string &key, const std::string &value);
    // True also when nothing was stored under the key.
    static bool remove(const std::string &key);
};

} // namespace runner
