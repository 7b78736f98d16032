/*
 * Builds fonts and palettes from the theme data and spreads them through a widget tree. A Theme
 * holds one ThemeData for its host; a change goes through setValue into apply, which restyles the
 * host and then sends the restyle event to the widgets below. Readers come back through `of` or
 * `read`, which answer one shared fallback when no scope is above.
 */
#include "shared/app/theme.h"

#include <QCoreApplication>
#include <QWidget>
#include <QRegularExpression>

namespace ui {

TextLocale TextLocale::fromTag(QStringView tag)
{
    TextLocale l;
    const auto parts = tag.toString().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    int i = 0;
    if (i < parts.size())
        l.language = parts[i++];
    // A four-letter part is a script and is put in title case, so "zh_hant_TW" gives zh, Hant, TW.
    // Without one, as in "zh-CN", the index stays and the same part is tried as the country.
    if (i < parts.size() && parts[i].size() == 4) {
        l.script = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
        ++i;
    }
    if (i < parts.size() && (parts[i].size() == 2 || parts[i].size() == 3))
        l.country = parts[i];
    return l;
}

QString TextLocale::tag() const
{
    QStringList parts{language};
    if (!script.isEmpty())
        parts << script;
    if (!country.isEmpty())
        parts << country;
    return parts.join(QLatin1Char('-'));
}

QFont TextStyle::font(const QString &family) const
{
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(weight);
    QStringList families;
    if (!family.isEmpty())
        families << family;
    families << fallbackFamilies;
    if (!families.isEmpty())
        f.setFamilies(families);
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return f;
}

TextTheme TextTheme::standard()
{
    // The third-generation type scale (sizes in logical pixels).
    const std::array<std::pair<double, QFont::Weight>, count> scale = {{
        {57, QFont::Normal}, {45, QFont::Normal}, {36, QFont::Normal},
        {32, QFont::Normal}, {28, QFont::Normal}, {24, QFont::Normal},
        {22, QFont::Normal}, {16, QFont::Medium}, {14, QFont::Medium},
        {16, QFont::Normal}, {14, QFont::Normal}, {12, QFont::Normal},
        {14, QFont::Medium}, {12, QFont::Medium}, {11, QFont::Medium},
    }};
    TextTheme t;
    // The rows stand in the order of TextTheme::Style, since the index is the style: row 0 is
    // displayLarge at 57, row 14 is labelSmall at 11.
    for (int i = 0; i < count; ++i)
        t.styles[i] = TextStyle{scale[i].first, scale[i].second, std::nullopt, {}, std::nullopt, std::nullopt};
    return t;
}

QPalette AppTheme::palette() const
{
    QPalette p;
    const ColorScheme &s = scheme;
    p.setColor(QPalette::Window, roleColor(pageBackground));
    p.setColor(QPalette::WindowText, roleColor(s.onSurface));
    p.setColor(QPalette::Base, roleColor(s.surfaceContainerLowest));
    p.setColor(QPalette::AlternateBase, roleColor(s.surfaceContainerLow));
    p.setColor(QPalette::Text, roleColor(s.onSurface));
    p.setColor(QPalette::PlaceholderText, roleColor(s.onSurfaceVariant));
    p.setColor(QPalette::Button, roleColor(s.surfaceContainer));
    p.setColor(QPalette::ButtonText, roleColor(s.primary));
    p.setColor(QPalette::Highlight, roleColor(s.primary));
    p.setColor(QPalette::HighlightedText, roleColor(s.onPrimary));
    p.setColor(QPalette::ToolTipBase, roleColor(s.inverseSurface));
    p.setColor(QPalette::ToolTipText, roleColor(s.onInverseSurface));
    p.setColor(QPalette::Link, roleColor(s.primary));
    p.setColor(QPalette::BrightText, roleColor(s.error));
    p.setColor(QPalette::Mid, roleColor(s.outline));
    p.setColor(QPalette::Dark, roleColor(s.outlineVariant));
    p.setColor(QPalette::Shadow, roleColor(s.shadow));
    // Replaces the alpha byte with 0x61, which is 97 of 255 or about 38% opacity. The disabled
    // colours are set last because setColor without a group writes every group, Disabled included.
    const QColor disabledText = roleColor((s.onSurface & 0x00FFFFFFu) | 0x61000000u);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

QFont ThemeData::font(TextTheme::Style style) const
{
    const std::optional<TextStyle> &s = theme.textTheme.styles[style];
    QFont f = s ? s->font() : QFont();
    // Scales the style's unrounded size, so rounding happens once: 14 at 1.25 is 17.5 and gives
    // 18. An unset style takes the default size of 14, and the result is at least one pixel.
    f.setPixelSize(qMax(1, qRound((s ? s->size : TextStyle().size) * textScale)));
    if (s && s->letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *s->letterSpacing * textScale);
    return f;
}

Theme::Theme(QWidget *host, ThemeData value) : Scope(host, std::move(value)) { apply(); }

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void Theme::setValue(ThemeData value)
{
    // An equal value ends here, which spares an event to every widget below. Otherwise the scope
    // takes the new value first, because apply reads it back through value().
    if (value == this->value())
        return;
    Scope::setValue(std::move(value));
    apply();
}

const ThemeData &Theme::fallback()
{
    static const ThemeData data = [] {
        ThemeData d;
        d.theme.scheme = appAccentColorScheme(0xFF000000u, Brightness::light);
        // Both backgrounds default to 0, which is fully transparent, so a theme built by hand has
        // to fill them.
        d.theme.pageBackground = d.theme.scheme.surface;
        d.theme.appBarBackground = d.theme.scheme.surface;
        return d;
    }();
    return data;
}

const ThemeData &Theme::of(QWidget *from)
{
    const ThemeData *data = Scope::maybeOf(from);
    return data ? *data : fallback();
}

const ThemeData &Theme::read(const QWidget *from)
{
    const ThemeData *data = Scope::maybeRead(from);
    return data ? *data : fallback();
}

QEvent::Type Theme::changeEventType()
{
    // Registered once, at the first call: a second registration would give another number, and
    // events already compared by the first would no longer match.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool Theme::isRestyleEvent(const QEvent *event)
{
    const QEvent::Type type = event->type();
    return type == QEvent::Polish || type == QEvent::ParentChange || type == changeEventType();
}

void Theme::apply()
{
    QWidget *target = host();
    // Palette and font go on before the event, so handlers find the host restyled. sendEvent
    // delivers at once, which lets one event object on the stack serve all receivers.
    target->setPalette(value().theme.palette());
    target->setFont(value().font(TextTheme::bodyMedium));
    // Kit widgets below read the theme again; those below a nearer theme find theirs unchanged.
    QEvent changed(changeEventType());
    QCoreApplication::sendEvent(target, &changed);
    for (QWidget *w : target->findChildren<QWidget *>())
        QCoreApplication::sendEvent(w, &changed);
}

} // namespace ui
