/*
 * Loads one JSON text table per language on worker threads and chooses the language for a setting
 * and a platform locale. LanguageService asks the shared TableReads for each file, which caches
 * the parsed table by path, so services over one folder can hold the same table. initialize fills
 * tables_ as the reads finish; strings then pairs the table of the resolved language with the
 * English one. For a table that is not loaded, strings uses an empty one.
 */
#include "shared/services/text/language_service.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <variant>

namespace {

using Table = AppStrings::Table;

// What a worker hands back: the table, or the message of why it is not one.
using LoadResult = std::variant<std::shared_ptr<const Table>, QString>;

// One value that is not text rejects the whole file. The reason comes back as the QString of the
// variant, so a half-filled table never leaves here.
LoadResult parseTable(const QByteArray &bytes, const QString &path)
{
    // Stays as constructed when parsing throws, so the object check below reports broken JSON and
    // JSON of another shape with the same message.
    Json doc;
    try {
        doc = json::parse(bytes);
    } catch (const FormatError &) {
    }
    if (!doc.is_object())
        return QStringLiteral("Language table is not a JSON object: %1").arg(path);
    auto table = std::make_shared<Table>();
    table->reserve(qsizetype(doc.size()));
    for (const auto &[key, value] : doc.items()) {
        if (!value.is_string())
            return QStringLiteral("Language table holds a value that is not text: %1").arg(path);
        table->insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return std::shared_ptr<const Table>(std::move(table));
}

// The reads of the table files, on worker threads. The last table parsed from
// each file is kept with the bytes it came from: a file that still holds those
// bytes is not parsed again (the reminder service reads the container's folder
// too, and the start reads ahead of both). One read of a file at a time: a
// second waits for the first and takes its table.
class TableReads {
public:
    static TableReads &instance()
    {
        static TableReads reads;
        return reads;
    }

    QFuture<LoadResult> read(const QString &path)
    {
        // The task holds a bare `this`, which relies on instance() keeping the one reader in a
        // static.
        return QtConcurrent::run([this, path] { return load(path); });
    }

private:
    // The state of one path. The mutex guards the other two members and is held through the whole
    // read and parse.
    struct File {
        QMutex mutex;
        QByteArray bytes;
        std::shared_ptr<const Table> table;
    };

    std::shared_ptr<File> fileFor(const QString &path)
    {
        // Held for the lookup only, so a slow read of one file does not hold up the others. The
        // shared pointer keeps the entry in place when the hash grows.
        const QMutexLocker lock(&mutex_);
        std::shared_ptr<File> &file = files_[path];
        if (!file)
            file = std::make_shared<File>();
        return file;
    }

    LoadResult load(const QString &path)
    {
        const std::shared_ptr<File> known = fileFor(path);
        const QMutexLocker lock(&known->mutex);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Language table could not be read: %1").arg(path);
        const QByteArray bytes = file.readAll();
        // The file is read each time; only the parsing is saved. The table must be tested too: an
        // empty file equals the initial empty bytes while there is no table yet.
        if (known->table && known->bytes == bytes)
            return known->table;
        LoadResult result = parseTable(bytes, path);
        // A failed parse leaves the earlier bytes and table alone, so a file that gets its old
        // content back is again served from here.
        if (const auto *table = std::get_if<std::shared_ptr<const Table>>(&result)) {
            known->bytes = bytes;
            known->table = *table;
        }
        return result;
    }

    QMutex mutex_;
    QHash<QString, std::shared_ptr<File>> files_;
};

} // namespace

// ---- PlatformLocale ------------------------------------------------------------

PlatformLocale PlatformLocale::parse(QStringView tag)
{
    PlatformLocale out;
    const QString text = tag.toString().replace(u'-', u'_');
    const QStringList parts = text.split(u'_', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return out;
    out.language = parts.first().toLower();
    // For "zh_Hant_TW", "Hant" has four characters and becomes the script, then "TW" becomes the
    // country. A script after the country, or a part that fits neither, is skipped.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if (p.size() == 4 && out.script.isEmpty() && out.country.isEmpty()) {
            out.script = p.left(1).toUpper() + p.mid(1).toLower();
        } else if ((p.size() == 2 || (p.size() == 3 && p[0].isDigit())) && out.country.isEmpty()) {
            out.country = p.toUpper();
        }
    }
    return out;
}

PlatformLocale PlatformLocale::fromQLocale(const QLocale &locale)
{
    PlatformLocale out;
    out.language = QLocale::languageToCode(locale.language()).toLower();
    if (locale.script() != QLocale::AnyScript)
        out.script = QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        out.country = QLocale::territoryToCode(locale.territory());
    return out;
}

PlatformLocale PlatformLocale::system() { return fromQLocale(QLocale::system()); }

// ---- LanguageService -----------------------------------------------------------

const QStringList &LanguageService::codes() { return LocalizedMessages::languageCodes(); }

const QList<LanguageService::Language> &LanguageService::selectableLanguages()
{
    static const QList<Language> list = [] {
        QList<Language> out;
        for (const QString &code : codes())
            out.append({code, LocalizedMessages::raw(code, QStringLiteral("core.language.self_name"))});
        return out;
    }();
    return list;
}

const QList<LanguageService::Language> &LanguageService::languages()
{
    static const QList<Language> list = [] {
        QList<Language> out;
        // "system" has no table of its own, so its name is taken from the English one.
        out.append({QStringLiteral("system"),
                    LocalizedMessages::raw(QStringLiteral("en"), QStringLiteral("core.language.system"))});
        out.append(selectableLanguages());
        return out;
    }();
    return list;
}

bool LanguageService::isLanguageSetting(const QString &code)
{
    return code == u"system" || codes().contains(code);
}

QString LanguageService::appDisplayName(const QLocale &locale)
{
    return LocalizedMessages::text(locale.bcp47Name(), QStringLiteral("core.app.display_name"));
}

QString LanguageService::defaultTablesFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/i18n"));
}

LanguageService::LanguageService(QString tablesFolder) : folder_(std::move(tablesFolder)) {}

void LanguageService::readAhead(const QString &tablesFolder)
{
    // Dropping the futures does not stop the reads. Their tables stay in TableReads, where
    // initialize finds them.
    const QDir dir(tablesFolder);
    for (const QString &code : codes())
        (void)TableReads::instance().read(dir.filePath(code + QStringLiteral(".json")));
}

Task<> LanguageService::initialize()
{
    // All reads start before the first wait, so they run side by side.
    QList<std::pair<QString, QFuture<LoadResult>>> pending;
    const QDir dir(folder_);
    for (const QString &code : codes())
        pending.append({code, TableReads::instance().read(dir.filePath(code + QStringLiteral(".json")))});
    std::optional<QString> firstError;
    for (auto &[code, future] : pending) {
        // A failed read arrives as a message, not as an exception, so the loop goes on to the
        // remaining files.
        LoadResult result = co_await future;
        if (auto *table = std::get_if<std::shared_ptr<const Table>>(&result)) {
            tables_.insert(code, *table);
        } else if (!firstError) {
            firstError = std::get<QString>(result);
        }
    }
    if (firstError)
        throw FormatError(*firstError);
}

QString LanguageService::resolve(const QString &setting, const PlatformLocale &platform)
{
    // An explicit setting is not checked against codes(); an unknown one meets an empty table in
    // strings.
    if (setting != u"system")
        return setting;
    const QString &language = platform.language;
    if (language == u"zh") {
        if (platform.script == u"Hant")
            return QStringLiteral("zh-Hant");
        if (platform.country == u"TW" || platform.country == u"HK" || platform.country == u"MO")
            return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    // isLanguageSetting also accepts "system", which must not come out as a language code. A
    // platform language such as "pt" is not among the codes and ends at "en".
    if (language != u"system" && isLanguageSetting(language))
        return language;
    return QStringLiteral("en");
}

AppStrings LanguageService::strings(const QString &setting, const PlatformLocale &platform) const
{
    static const auto empty = std::make_shared<const Table>();
    const QString code = resolve(setting, platform);
    // value() gives a null pointer for a language that is not loaded, and the shared empty table
    // takes its place.
    auto messages = tables_.value(code);
    auto english = tables_.value(QStringLiteral("en"));
    return AppStrings(code, messages ? messages : empty, english ? english : empty);
}
