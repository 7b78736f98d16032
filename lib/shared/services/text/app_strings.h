#pragma once

#include "shared/services/text/localized_messages.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <memory>

// Marks a literal as a key of the language tables where it is not passed to
// AppStrings::t directly (returned, stored, handed on), so that the strings
// check finds it: stringKey("settings.app.lock.windows").
constexpr const char *stringKey(const char *key) { return key; }

// The texts of one resolved language, falling back to English and then to the
// key itself. Cheap to copy; the tables are shared with the language service.
class AppStrings {
public:
    using Table = QHash<QString, QString>;

    AppStrings(QString languageCode, std::shared_ptr<const Table> messages, std::shared_ptr<const Table> english);

    // The resolved language code: "en", "zh-Hant", ... (or a stored setting as is).
    const QString &languageCode() const { return languageCode_; }

    // The text of a dotted key with its "{name}" placeholders filled from args.
    // A "{name, plural, ...}" block takes the form the language uses for the
    // number args[name] (selectLocalizedPlurals).
    QString t(const QString &key, const MessageArgs &args = {}) const;
    // Whether a table (this language's or the English one) holds the key.
    bool has(const QString &key) const;

    QString appName() const;   // core.app.full_name
    QString saveError() const; // common.save.failed.retained

    // The toolkit locale: zh-Hans → zh_Hans_CN, zh-Hant → zh_Hant_TW, else the code alone.
    QLocale locale() const;
    // The locale name for date and number formatting: "zh_TW" for zh-Hant,
    // "zh" for other Chinese codes, else the code.
    QString intlLocale() const;
    // The language tag of locale(): "zh-Hans-CN", "zh-Hant-TW", "ja".
    QString localeTag() const;

private:
    QString languageCode_;
    std::shared_ptr<const Table> messages_;
    std::shared_ptr<const Table> english_;
};
