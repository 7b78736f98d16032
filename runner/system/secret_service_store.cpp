// libsecret's headers come first and alone: GLib's D-Bus headers use names
// that Qt defines as macros, so this source takes no Qt header (and compiles
// outside the host library's batches).
#include <libsecret/secret.h>

#include "runner/system/secret_service_store.h"

#include <memory>

namespace runner {
namespace {

const SecretSchema *sessionSchema()
{
    static const SecretSchema schema = {SecretServiceStore::schemaName,
                                        SECRET_SCHEMA_NONE,
                                        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct TableFree {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueFree {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

// The attributes naming one key's item. The key text must outlive the table.
std::unique_ptr<GHashTable, TableFree> attributesOf(const std::string &key)
{
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char *>("key"), const_cast<char *>(key.c_str()));
    return std::unique_ptr<GHashTable, TableFree>(table);
}

// The service with an open session, or null when the bus has none. After a
// failure the shared connection is dropped, so that a keyring that started
// (or came back) meanwhile is found by the next call.
std::unique_ptr<SecretService, ObjectFree> connect()
{
    GError *raw = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    const std::unique_ptr<GError, ErrorFree> error(raw);
    if (!service || error) {
        if (service)
            g_object_unref(service);
        secret_service_disconnect();
        return nullptr;
    }
    return std::unique_ptr<SecretService, ObjectFree>(service);
}

bool failed(GError *raw)
{
    const std::unique_ptr<GError, ErrorFree> error(raw);
    if (!error)
        return false;
    secret_service_disconnect();
    return true;
}

} // namespace

SecretReadResult SecretServiceStore::read(const std::string &key)
{
    const auto service = connect();
    if (!service)
        return {};
    const auto attributes = attributesOf(key);
    GError *error = nullptr;
    // Unlocking asks the keyring's own prompt; an item that stays locked is a failure, never "nothing stored".
    GList *found = secret_service_search_sync(
        service.get(), sessionSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    if (failed(error)) {
        g_list_free_full(found, g_object_unref);
        return {};
    }
    SecretReadResult result;
    if (!found) {
        result.ok = true;
        return result;
    }
    auto *item = static_cast<SecretItem *>(found->data);
    const std::unique_ptr<SecretValue, ValueFree> secret(secret_item_get_locked(item) ? nullptr
                                                                                        : secret_item_get_secret(item));
    if (secret) {
        gsize length = 0;
        const gchar *bytes = secret_value_get(secret.get(), &length);
        result.ok = true;
        result.value = std::string(bytes ? bytes : "", bytes ? length : 0);
    }
    g_list_free_full(found, g_object_unref);
    return result;
}

bool SecretServiceStore::write(const std::string &key, const std::string &value)
{
    const auto service = connect();
    if (!service)
        return false;
    const auto attributes = attributesOf(key);
    const std::unique_ptr<SecretValue, ValueFree> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::string label = "Mirvo Calendar: " + key;
    GError *error = nullptr;
    const gboolean stored = secret_service_store_sync(service.get(), sessionSchema(), attributes.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                                                      &error);
    return !failed(error) && stored;
}

bool SecretServiceStore::remove(const std::string &key)
{
    const auto service = connect();
    if (!service)
        return false;
    const auto attributes = attributesOf(key);
    GError *error = nullptr;
    // Every item of the key, locked ones too: an item that stays locked is not
    // deleted, and that must not read as done.
    GList *found = secret_service_search_sync(service.get(), sessionSchema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    bool removed = !failed(error);
    for (GList *entry = found; removed && entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (secret_item_get_locked(item)) {
            removed = false;
            break;
        }
        GError *deleteError = nullptr;
        const gboolean deleted = secret_item_delete_sync(item, nullptr, &deleteError);
        removed = !failed(deleteError) && deleted;
    }
    g_list_free_full(found, g_object_unref);
    return removed;
}

} // namespace runner
