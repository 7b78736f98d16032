#pragma once

#include "shared/models/month_date_color.h"
#include "shared/models/personal_data_type.h"
#include "shared/models/shared_json.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class StorageService;

// The background colours the user paints on dates, the palette they come from
// and the opacity they are drawn with. The process keeps one (made by the
// dependency bootstrap; views reach it through the app scope); a view outside
// the scope makes a private one over the same guest document.
//
// One JSON document per storage: the device's guest document, or one per
// signed-in account, between which `activate` switches. Every change is one
// write step of a single chain and rewrites the document whole; a failed step
// fails its caller and leaves the chain running. A failed load is retried by the
// next call that needs it.
//
// Colours reach other devices by lower-case colour name ("blue"), never by ARGB value: the
// account's personal-data sync reads `syncDateColors` and `settingsPayload`
// and applies what it receives through `replaceMonthFromSync` and
// `replaceSettingsFromSync`.
class MonthCalendarDecorationStore : public Observable {
public:
    // The guest document's key, used as it is (device-wide, no server prefix).
    static inline const QString guestKey = QStringLiteral("mirvo.month.date-colors.v1");
    static constexpr double defaultOpacity = 0.35;
    static constexpr double minOpacity = 0.1;
    static constexpr double maxOpacity = 0.8;
    static constexpr int defaultPaletteSize = MonthDateColor::builtInCount;

    // "yyyy-MM-dd" to ARGB.
    using DateColors = QMap<QString, quint32>;
    // "yyyy-MM-dd" (or, for a month item, the two-digit day) to a colour name as received.
    using ColorNames = QMap<QString, QString>;
    using Palette = QList<MonthDateColor>;
    // True while a change received from the account still applies.
    using Guard = std::function<bool()>;

    // Over the guest document in the device's preferences.
    MonthCalendarDecorationStore();
    explicit MonthCalendarDecorationStore(std::shared_ptr<StorageService> guestStorage);
    ~MonthCalendarDecorationStore() override;

    // Loads the active document once; later calls join that load. A failed
    // load (FormatError "Invalid date colors", "Invalid date color", "Invalid
    // date color palette", "Invalid date color opacity", "Invalid date color
    // import marker", or the storage's error) leaves the state as it was.
    Task<> initialize();
    bool isLoaded() const;

    // The painted dates: one snapshot, replaced on each change.
    const DateColors &dates() const;
    // Names received from the account that are kept verbatim, by date.
    const ColorNames &syncDates() const;
    const Palette &palette() const;
    bool opacityConfigured() const;
    // The opacity to draw with: the fallback while switching, else a pending
    // preview, else the configured opacity when there is one, else the fallback.
    double opacity() const;
    double fallbackOpacity() const;
    quint64 previewGeneration() const;
    // The palette as the pickers show it: the 14 built-in colours, in the
    // stored order where the palette has them (the first entry of each colour),
    // the rest in built-in order. Custom colours never appear.
    Palette displayPalette() const;
    bool isGuest() const;
    const std::optional<QString> &accountKey() const;
    bool isSwitching() const;
    // Counts switches; a picker compares it before and after.
    quint64 switchGeneration() const;
    // Grows whenever the document in memory is replaced (a load, a write, a switch).
    quint64 documentRevision() const;

    // Paints the date, or clears it when `color` is none or the date's colour
    // already: painting twice with one colour clears. FormatError "Invalid
    // color" outside 0..0xFFFFFFFF.
    Task<bool> paint(CivilDate date, std::optional<qint64> color);

    // The preferences' opacity, used while none is configured. FormatError
    // "Invalid date color opacity" for an infinite or NaN value; clamped to
    // 0.1..0.8. Notifies on a change only while no opacity is configured.
    void useFallbackOpacity(double value);
    // A live preview, read back at once and not stored; ignored while switching.
    void previewOpacity(double value);
    // Stores the opacity; afterwards the preview is dropped unless a newer
    // one started meanwhile.
    Task<bool> saveOpacity(double value);
    // `edit` gets the display palette and returns the new one: exactly the 14
    // built-in colours, each once, in any order and with any labels; otherwise
    // FormatError "Invalid source date color palette". Custom colours stay at the end.
    Task<bool> updateDisplayPalette(std::function<Palette(Palette)> edit);

    // Makes an account's storage (or, with none, the guest document) active
    // and loads it; until then writes fail with StateError "The date color
    // account changed" and the readers show the defaults. Waits for the writes
    // queued before it.
    Task<> activate(std::shared_ptr<StorageService> storage, std::optional<QString> key);

    // No more notifications or announcements; queued writes still run.
    void dispose();
    bool isDisposed() const;

    // ---- What the personal-data sync reads and applies ----

    // Every coloured date's name: the built-in name of each date painted with a
    // built-in colour (custom colours stay on this device), with the names
    // received verbatim laid over them.
    ColorNames syncDateColors() const;
    // The same for the dates of one month ("yyyy-MM").
    ColorNames syncDateColorsOfMonth(const QString &month) const;
    // The same, date by date in date order, without making a copy.
    void visitSyncDateColors(const std::function<void(const QString &date, const QString &name)> &visit) const;
    // {"names": {built-in name: label}, "order": [built-in names], "opacity": number or null},
    // or the settings as last received or prepared.
    Json settingsPayload() const;
    bool settingsAreDefault() const;
    // Changes of the month ("yyyy-MM") since the storage was activated.
    qint64 monthRevision(const QString &month) const;
    // Palette and opacity changes since the storage was activated.
    qint64 settingsRevision() const;
    // `dateColorMonth` after a local change of painted days, `dateColorSettings`
    // after a local palette or opacity change. Changes from the account are not announced.
    Broadcast<PersonalDataType> &changes();

    // Replaces the month's built-in colours and received names by `days`
    // (two-digit day to name); dates painted with custom colours stay.
    Task<bool> replaceMonthFromSync(QString month, ColorNames days, Guard current);
    // TypeError "names" or "order" for a payload of the wrong shape.
    Task<bool> replaceSettingsFromSync(SharedJson settings, Guard current);
    // The day colours of an archive imported into the guest workspace, once per
    // distinct set of colours; dates the user painted keep their colour.
    // Nothing happens for an account, during a switch or without an archive.
    Task<> importJapanArchive(SharedJson archive);

    // One write step. Every input is optional; the functions get copies of the
    // current values.
    struct Change {
        std::function<DateColors(DateColors)> dates;
        std::function<ColorNames(ColorNames)> wireDates;
        std::function<Palette(Palette)> palette;
        std::optional<double> opacity;
        std::optional<QString> importDigest;
        SharedJson remoteSettings;
        Guard current;
    };
    // False when the guard turned false or the import was applied before.
    Task<bool> write(Change change);


private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
