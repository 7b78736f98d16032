#include "shared/app/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

ToolkitTranslation::ToolkitTranslation() = default;

ToolkitTranslation::~ToolkitTranslation() { release(); }

QString ToolkitTranslation::folder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

void ToolkitTranslation::release()
{
    if (translator_ && QCoreApplication::instance())
        QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
}

bool ToolkitTranslation::use(const QLocale &locale)
{
    // Every install or removal sends a language change to every widget: only a
    // new locale is worth one.
    if (locale_ == locale)
        return isInstalled();
    locale_ = locale;
    release();
    auto translator = std::make_unique<QTranslator>();
    // Tries the locale's UI languages in turn: zh-Hans-CN finds qtbase_zh_CN.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder()))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    translator_ = std::move(translator);
    return true;
}

} // namespace ui
