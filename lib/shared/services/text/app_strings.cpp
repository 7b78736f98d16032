/*
 * Turns keys into finished text: whichever source supplies the pattern, it ends in
 * formatLocalizedMessage with the caller's args, and table texts have their plural blocks resolved
 * first. The language code fixed at construction picks the plural rules and the locale forms, with
 * special cases for Chinese.
 */
#include "shared/services/text/app_strings.h"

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
            return formatLocalizedMessage(selectLocalizedPlurals(*it, args, languageCode_), args);
    }
    if (english_) {
        // English text needs English plural rules, so "en" is passed here even when languageCode_
        // is, say, "ja".
        if (auto it = english_->constFind(lookup); it != english_->constEnd())
            return formatLocalizedMessage(selectLocalizedPlurals(*it, args, QStringLiteral("en")), args);
    }
    // For the app lock this yields the ".android" key, not the one passed in.
    return formatLocalizedMessage(lookup, args);
}

bool AppStrings::has(const QString &key) const
{
    // Tests the key as given, without the substitution t makes; a null table counts as holding
    // nothing.
    return (messages_ && messages_->contains(key)) || (english_ && english_->contains(key));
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
    // Must come before the prefix test, which "zh-Hant" also matches and would turn into "zh".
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
