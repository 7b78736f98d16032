#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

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
class EventCreationStore : public Observable {
public:
    static EventCreationStore &instance();

    const QList<EventNamedColor> &namedColors() const { return namedColors_; }
    void setNamedColors(QList<EventNamedColor> colors);

    // Loads the stored templates and history once; this build keeps them in memory only.
    Task<> initialize();
    // Puts a saved event's title and location first in the input history (blank
    // ones and repeats aside); at most historyLimit of each are kept.
    Task<> recordSaved(QString location, QString title);
    const QStringList &titleHistory() const { return titles_; }
    const QStringList &locationHistory() const { return locations_; }
    static constexpr int historyLimit = 50;

    // The templates in their stored order.
    const QList<EventCreationTemplate> &templates() const;
    void setTemplates(QList<EventCreationTemplate> templates);
    // The template with that id; none while an account switch is under way.
    std::optional<EventCreationTemplate> templateById(const QString &id) const;
    // Grows at every account switch, so a menu opened before one can tell.
    quint64 templateScope() const { return templateScope_; }
    bool isSwitchPending() const { return switchPending_; }
    // An account switch starts (the templates of the old account are no longer
    // current) and ends with the new account's templates.
    void beginAccountSwitch();
    void finishAccountSwitch(QList<EventCreationTemplate> templates);

private:
    QList<EventNamedColor> namedColors_;
    QStringList titles_;
    QStringList locations_;
    std::shared_ptr<QList<EventCreationTemplate>> templates_;
    quint64 templateScope_ = 0;
    bool switchPending_ = false;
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
