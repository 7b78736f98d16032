#pragma once

#include "shared/app/theme.h"

#include <QColor>
#include <QWidget>

// The colours of grouped settings lists (the account pages), by the ambient
// scheme's brightness.
struct SettingsGroupedColors {
    static bool dark(QWidget *context) { return ui::Theme::of(context).scheme().brightness == Brightness::dark; }
    static QColor background(QWidget *context)
    {
        return ui::roleColor(dark(context) ? 0xFF000000 : 0xFFF2F2F7);
    }
    static QColor card(QWidget *context) { return ui::roleColor(dark(context) ? 0xFF1C1C1E : 0xFFFFFFFF); }
    static QColor secondaryLabel(QWidget *context)
    {
        return ui::roleColor(dark(context) ? 0x99EBEBF5 : 0x993C3C43);
    }
    // The hairline between the rows of a group.
    static QColor divider(QWidget *context) { return ui::roleColor(dark(context) ? 0x99545458 : 0x4A3C3C43); }
};

// The account pages' state colours that no scheme role gives.
namespace sync_colors {
// Signed in, everything synchronised.
inline QColor done() { return ui::roleColor(0xFF34C759); }
// Waiting, or a notice that needs a look.
inline QColor attention() { return ui::roleColor(0xFFFF9500); }
} // namespace sync_colors
