#pragma once

#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

class QTranslator;

namespace ui {

// Qt's own texts (standard dialog buttons, message boxes, pickers) in one
// language: the translation that Qt ships for a locale ("qtbase_<locale>.qm"
// in Qt's translations folder), installed on the application while this object
// holds it. Qt's English texts show for a locale it has no translation for
// (Swedish in Qt 6.4) and when the translations are not installed.
class ToolkitTranslation {
public:
    ToolkitTranslation();
    ~ToolkitTranslation();
    ToolkitTranslation(const ToolkitTranslation &) = delete;
    ToolkitTranslation &operator=(const ToolkitTranslation &) = delete;

    // Installs the translation for `locale` in place of the one held; nothing
    // for the locale already in use. Widgets that show Qt's texts receive a
    // language change and translate them again. True when a translation is
    // installed.
    bool use(const QLocale &locale);
    bool isInstalled() const { return translator_ != nullptr; }

    // Where Qt's translations are looked for.
    static QString folder();

private:
    void release();

    std::optional<QLocale> locale_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace ui
