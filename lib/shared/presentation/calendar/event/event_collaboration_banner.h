#pragma once

#include "shared/app/view.h"
#include "shared/services/events/event_collaboration_summary.h"

#include <QString>
#include <optional>

class GlyphView;
class PlainLabel;

// The note above a shared event in the editor: whose it is and what the user
// may do with it, or how many people it is shared with, then who created,
// edited and completed it. Informative only; it takes no input.
class EventCollaborationBanner : public ui::View {
    Q_OBJECT

public:
    EventCollaborationBanner(EventCollaborationSummary summary, bool editable, bool deletable,
                             QWidget *parent = nullptr);

    const EventCollaborationSummary &summary() const { return summary_; }
    GlyphView *icon() const { return icon_; }
    PlainLabel *titleLine() const { return title_; }
    PlainLabel *roleLine() const { return role_; }
    PlainLabel *editorsLine() const { return editors_; }
    PlainLabel *completedLine() const { return completed_; }

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;

private:
    // "you" for the signed-in user, the trimmed display name, else "member".
    QString nameOf(const CollaborationPerson &person, const std::optional<QString> &userId) const;

    EventCollaborationSummary summary_;
    bool editable_;
    bool deletable_;
    GlyphView *icon_;
    PlainLabel *title_;
    PlainLabel *role_;
    PlainLabel *editors_;
    PlainLabel *completed_;
};
