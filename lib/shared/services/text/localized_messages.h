#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

// Values of named placeholders: "{count}" is filled from args["count"].
using MessageArgs = QVariantMap;

// Fills "{name}" placeholders (a letter, then letters, digits or "_") in one
// left-to-right pass; inserted values are not scanned again. A name without a
// value stays as written, and with no values at all the template comes back
// unchanged. Values are shown by their text form (numbers in plain decimal).
QString formatLocalizedMessage(const QString &templateText, const MessageArgs &args);

// Chooses in each "{name, plural, one {…} other {…}}" block the form that the
// language's plural rules give the number args[name] (an "=N" form first,
// "other" when the rules' form is missing), "#" in it written as the number.
// A block without a number for it, or not well formed, stays as written.
QString selectLocalizedPlurals(const QString &templateText, const MessageArgs &args, const QString &languageCode);

// The few core and service messages that code without a strings object needs
// (services, start-up before the tables are read), in all twelve languages.
class LocalizedMessages {
public:
    LocalizedMessages() = delete;

    // The language of a locale tag ("de_AT", "zh-Hans-HK", "ja"): Chinese goes to
    // zh-Hant for a Hant script or a TW, HK or MO region, else zh-Hans; every
    // other tag to its first part. Unknown languages read the English texts.
    static QString text(QStringView localeTag, const QString &key, const MessageArgs &args = {});

    // The language codes of the built-in table, in the service's order.
    static const QStringList &languageCodes();
    // Every key of the table, sorted.
    static QStringList keys();
    // The raw text of a key in one language, empty when either is unknown.
    static QString raw(const QString &languageCode, const QString &key);
    // Builds the tables now, on any thread, so the first look-up only reads them.
    static void prepare();

    // The table language a tag reads (see text()).
    static QString languageOfTag(QStringView localeTag);
};
