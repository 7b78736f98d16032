#pragma once

#include "shared/services/text/app_strings.h"
#include "shared/utils/async.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <memory>

// The parts of a platform locale that decide the language: "zh", "Hant", "TW".
struct PlatformLocale {
    QString language; // lower case, "zh"
    QString script;   // title case, "Hant"; empty when none
    QString country;  // upper case, "TW"; empty when none

    // "zh_Hans_TW", "pt-BR", "ja": language, then an optional four-letter script
    // and an optional two-letter (or three-digit) region, "_" or "-" between.
    static PlatformLocale parse(QStringView tag);
    static PlatformLocale fromQLocale(const QLocale &locale);
    // The process's current locale.
    static PlatformLocale system();
};

// The per-language tables of every user-visible text, read from one JSON file
// per language ("<code>.json", a flat object of key to text) in a folder.
class LanguageService {
public:
    struct Language {
        QString code;
        QString name;
    };

    // The twelve language codes in their fixed order.
    static const QStringList &codes();
    // The twelve languages, each named in itself.
    static const QList<Language> &selectableLanguages();
    // "system" first, then the twelve: the values the language setting takes.
    static const QList<Language> &languages();
    static bool isLanguageSetting(const QString &code);

    // The application name for a locale's language (built-in, no tables needed).
    static QString appDisplayName(const QLocale &locale);

    // The folder shipped beside the module: <application dir>/data/assets/i18n.
    static QString defaultTablesFolder();

    explicit LanguageService(QString tablesFolder = defaultTablesFolder());

    const QString &tablesFolder() const { return folder_; }

    // Reads the twelve tables at once, each off the UI thread. Every table that
    // loads is kept; when any fails (missing, not JSON, not an object of texts)
    // the first such error is raised after all have finished. A file that holds
    // the bytes a table was made from before (by another service, or ahead) is
    // not parsed again: the services share that table.
    Task<> initialize();
    // Starts reading the folder's tables off the UI thread for the services
    // that initialize over it later; returns at once.
    static void readAhead(const QString &tablesFolder);

    // The language code for a setting: the setting itself unless it is "system";
    // then the platform's language (Chinese: zh-Hant for a Hant script or a TW,
    // HK or MO region, else zh-Hans), or "en" when it is none of the twelve.
    static QString resolve(const QString &setting, const PlatformLocale &platform);
    static QString resolve(const QString &setting, const QString &platformTag)
    {
        return resolve(setting, PlatformLocale::parse(platformTag));
    }

    // The strings of the resolved language, over the tables read so far.
    AppStrings strings(const QString &setting, const PlatformLocale &platform) const;
    AppStrings strings(const QString &setting, const QString &platformTag) const
    {
        return strings(setting, PlatformLocale::parse(platformTag));
    }

    bool hasTable(const QString &code) const { return tables_.contains(code); }
    std::shared_ptr<const AppStrings::Table> table(const QString &code) const { return tables_.value(code); }

private:
    QString folder_;
    QHash<QString, std::shared_ptr<const AppStrings::Table>> tables_;
};
