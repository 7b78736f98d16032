#include "shared/services/text/app_strings.h"

#include <QHash>
#include <memory>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace {

// The plural category ("one", "few", "other") of a number in a language.
QString pluralCategory(const QString &languageCode, double n)
{
    thread_local QHash<QString, std::shared_ptr<icu::PluralRules>> rules;
    auto found = rules.constFind(languageCode);
    if (found == rules.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        const QString tag = QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_'));
        std::shared_ptr<icu::PluralRules> made(
            icu::PluralRules::forLocale(icu::Locale(tag.toUtf8().constData()), status));
        if (U_FAILURE(status))
            made.reset();
        found = rules.insert(languageCode, made);
    }
    if (!*found)
        return QStringLiteral("other");
    const icu::UnicodeString category = (*found)->select(n);
    return QString(reinterpret_cast<const QChar *>(category.getBuffer()), category.length());
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Fills every "{name, plural, one {...} other {...}}" block whose name has a
// numeric value: the branch "=n" for that exact number, else the one of the
// number's plural category in the language, else "other"; "#" in it stands for
// the number. Other text, and blocks without a value, stay as they are.
QString choosePlurals(const QString &text, const MessageArgs &args, const QString &languageCode)
{
    if (!text.contains(QLatin1String("plural")))
        return text;
    QString out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c != u'{') {
            out += c;
            ++i;
            continue;
        }
        // "{" name "," "plural" ","
        qsizetype j = i + 1;
        while (j < n && isNameChar(text.at(j)))
            ++j;
        const QString name = text.mid(i + 1, j - i - 1);
        qsizetype k = j;
        const auto skipSpaces = [&] {
            while (k < n && text.at(k).isSpace())
                ++k;
        };
        skipSpaces();
        const bool header = !name.isEmpty() && k < n && text.at(k) == u','
                            && text.mid(k + 1).trimmed().startsWith(QLatin1String("plural"));
        const auto value = args.constFind(name);
        bool numeric = false;
        double number = value != args.constEnd() ? value->toDouble(&numeric) : 0;
        if (value != args.constEnd() && !numeric && value->typeId() == QMetaType::QString) {
            // A count already written for the locale ("1,234"): its digits.
            QString digits;
            for (const QChar d : value->toString())
                if (d.isDigit())
                    digits += QChar(u'0' + d.digitValue());
            number = digits.toDouble(&numeric);
        }
        if (!header || !numeric) {
            out += c;
            ++i;
            continue;
        }
        ++k;
        skipSpaces();
        k += 6; // "plural"
        skipSpaces();
        if (k < n && text.at(k) == u',')
            ++k;
        // The branches, up to the block's closing brace.
        QHash<QString, QString> branches;
        bool closed = false;
        while (k < n) {
            skipSpaces();
            if (k < n && text.at(k) == u'}') {
                ++k;
                closed = true;
                break;
            }
            const qsizetype selectorStart = k;
            while (k < n && !text.at(k).isSpace() && text.at(k) != u'{')
                ++k;
            const QString selector = text.mid(selectorStart, k - selectorStart);
            skipSpaces();
            if (k >= n || text.at(k) != u'{' || selector.isEmpty())
                break;
            int depth = 0;
            const qsizetype bodyStart = k + 1;
            for (; k < n; ++k) {
                if (text.at(k) == u'{')
                    ++depth;
                else if (text.at(k) == u'}' && --depth == 0)
                    break;
            }
            if (k >= n)
                break;
            branches.insert(selector, text.mid(bodyStart, k - bodyStart));
            ++k;
        }
        if (!closed) {
            out += text.mid(i);
            break;
        }
        const QString exact = QLatin1Char('=') + QString::number(number);
        QString chosen = branches.value(exact, branches.value(pluralCategory(languageCode, number),
                                                              branches.value(QStringLiteral("other"))));
        chosen.replace(QLatin1Char('#'), value->toString());
        out += chosen;
        i = k;
    }
    return out;
}

} // namespace

AppStrings::AppStrings(QString languageCode, std::shared_ptr<const Table> messages, std::shared_ptr<const Table> english)
    : languageCode_(std::move(languageCode)), messages_(std::move(messages)), english_(std::move(english))
{
}

QString AppStrings::t(const QString &key, const MessageArgs &args) const
{
    // The plain app-lock key names the text written for the mobile lock screens.
    static const QString appLock = QStringLiteral("settings.app.lock");
    static const QString appLockMobile = QStringLiteral("settings.app.lock.android");
    const QString &lookup = key == appLock ? appLockMobile : key;
    if (messages_) {
        if (auto it = messages_->constFind(lookup); it != messages_->constEnd())
            return formatLocalizedMessage(choosePlurals(*it, args, languageCode_), args);
    }
    if (english_) {
        if (auto it = english_->constFind(lookup); it != english_->constEnd())
            return formatLocalizedMessage(choosePlurals(*it, args, QStringLiteral("en")), args);
    }
    return formatLocalizedMessage(lookup, args);
}

QString AppStrings::appName() const { return t(QStringLiteral("core.app.full_name")); }

QString AppStrings::saveError() const { return t(QStringLiteral("common.save.failed.retained")); }

QLocale AppStrings::locale() const
{
    if (languageCode_ == u"zh-Hans")
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    if (languageCode_ == u"zh-Hant")
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    return QLocale(QLocale::codeToLanguage(languageCode_));
}

QString AppStrings::intlLocale() const
{
    if (languageCode_ == u"zh-Hant")
        return QStringLiteral("zh_TW");
    if (languageCode_.startsWith(u"zh"))
        return QStringLiteral("zh");
    return languageCode_;
}

QString AppStrings::localeTag() const
{
    if (languageCode_ == u"zh-Hans")
        return QStringLiteral("zh-Hans-CN");
    if (languageCode_ == u"zh-Hant")
        return QStringLiteral("zh-Hant-TW");
    return languageCode_;
}
