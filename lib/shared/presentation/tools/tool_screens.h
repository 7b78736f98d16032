#pragma once

#include "shared/presentation/settings/settings_page.h"
#include "shared/utils/civil_date.h"

#include <QString>
#include <functional>
#include <optional>

// The tool pages this version does not have yet: each takes the arguments its
// callers hand it and shows its title with one message.

// What the memo pad hands on for a selected text.
enum class MemoEventAction { title, location, ai };

class SearchScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    SearchScreen(std::optional<CivilDate> initialDate, std::optional<QString> initialQuery, QWidget *parent = nullptr);

    const std::optional<QString> &initialQuery() const { return initialQuery_; }

private:
    std::optional<CivilDate> initialDate_;
    std::optional<QString> initialQuery_;
};

class MemoScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    using OpenFeature = std::function<void(QString feature)>;
    using TextAction = std::function<void(MemoEventAction action, QString selectedText)>;

    MemoScreen(CivilDate date, OpenFeature openFeature, TextAction onTextAction, QWidget *parent = nullptr);

    CivilDate date() const { return date_; }
    const TextAction &textAction() const { return onTextAction_; }

private:
    CivilDate date_;
    OpenFeature openFeature_;
    TextAction onTextAction_;
};

class AllEventImagesScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    explicit AllEventImagesScreen(QWidget *parent = nullptr);
};

class DuplicateCleanupScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    explicit DuplicateCleanupScreen(QWidget *parent = nullptr);
};

class DateCalculatorScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    explicit DateCalculatorScreen(QWidget *parent = nullptr);
};
