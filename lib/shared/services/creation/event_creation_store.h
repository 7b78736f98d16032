#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class StorageService;
struct EventCreationTemplate;

// One named custom colour of the event palette.
struct EventNamedColor {
    QString id;
    QString name;
    QString nameKey;
    quint32 color = 0; // ARGB
};

// The process-wide event-creation store: templates, title and location history,
// named colours. The start-up only takes the instance and hands it on.
//
// The templates live in the device's document (kept in memory by this build)
// or, while an account is signed in, in the account's template document
// {"version": 1, "templatesDefault": bool, "templates": [...]}, between which
// `activateTemplates` switches. Every template write and every switch is one
// step of a single chain; a failed step fails its caller only.
class EventCreationStore : public Observable {
public:
    static inline const QString templateAccountChanged = QStringLiteral("The template account changed");
    // The times of day of the generated default templates.
    static const QList<std::pair<int, int>> &timeShortcuts();

    EventCreationStore();
    ~EventCreationStore() override;
    static EventCreationStore &instance();

    const QList<EventNamedColor> &namedColors() const { return namedColors_; }
    void setNamedColors(QList<EventNamedColor> colors);

    // Loads the stored templates and history once; this build keeps the
    // device's document in memory only.
    Task<> initialize();
    // Puts a saved event's title and location first in the input history (blank
    // ones and repeats aside); at most historyLimit of each are kept.
    Task<> recordSaved(QString location, QString title);
    const QStringList &titleHistory() const { return titles_; }
    const QStringList &locationHistory() const { return locations_; }
    static constexpr int historyLimit = 50;

    // The templates of the active document in presentation order (by "order",
    // then position); empty while the store switches accounts.
    const QList<EventCreationTemplate> &templates() const;
    // Replaces the device document's templates in memory (no account, no event).
    void setTemplates(QList<EventCreationTemplate> templates);
    // The template with that id; none while an account switch is under way.
    std::optional<EventCreationTemplate> templateById(const QString &id) const;
    // Grows at the start of every account switch, so a menu opened before one can tell.
    quint64 templateScope() const;
    // Template writes since the last switch.
    qint64 templateRevision() const;
    bool switchingTemplates() const;
    // The active document's "templatesDefault" is true: the generated defaults, untouched.
    bool templatesAreDefault() const;
    // One event after every template write of this device's own; none for writes from sync.
    Broadcast<std::monostate> &templateEdits();

    // Switches the templates to the account storage, or with none back to the
    // device's document; completes at once when already there. An empty
    // account storage gets the default templates written to it. A stored text
    // that is not {"version": 1, "templates": [...]} fails with FormatError
    // "Invalid account templates" (an unreadable template with its own error),
    // and template writes then fail until the next switch.
    Task<> activateTemplates(std::shared_ptr<StorageService> accountStorage);

    // One template write: `produce` gives the new list when the step runs, which
    // is renumbered and stored with "templatesDefault" false. StateError "The
    // template account changed" at once while switching, after a failed switch
    // or when `expectedScope` is not the present scope. With `current` given and
    // false when the step runs, nothing is written and the result is false; only
    // writes without `current` count as this device's edits.
    using TemplateProducer = std::function<QList<EventCreationTemplate>()>;
    using TemplateTest = std::function<bool()>;
    Task<bool> commitTemplates(TemplateProducer produce, TemplateTest current = {},
                               std::optional<quint64> expectedScope = std::nullopt);

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
    QList<EventNamedColor> namedColors_;
    QStringList titles_;
    QStringList locations_;
};

// A view of the shared palette of named custom colours: joins it when made,
// loads it once, and leaves it on dispose.
class EventCreationColorService {
public:
    // Where a load reads the named colours (its failure is the load's); none
    // reads the store's list. The stored palette plugs in here, as do tests.
    using Source = std::function<Task<QList<EventNamedColor>>()>;
    static void setSource(Source source);

    EventCreationColorService();
    ~EventCreationColorService();
    EventCreationColorService(const EventCreationColorService &) = delete;
    EventCreationColorService &operator=(const EventCreationColorService &) = delete;

    Task<> load();
    const QList<EventNamedColor> &colors() const { return colors_; }
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    // How many services have joined the palette and not left it.
    static int joined();

private:
    QList<EventNamedColor> colors_;
    bool loaded_ = false;
    Lifetime lifetime_;
};
