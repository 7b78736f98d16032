#pragma once

#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QImage>
#include <functional>

class EventImageAttachmentsController;
class QHBoxLayout;
class QScrollArea;

// The draft's pictures in a row of 64 x 64 thumbnails: a ring over those on
// their way, retry over failed ones, remove on each, and an add tile while
// the draft holds fewer than 20. Add, retry and remove work only while enabled.
// Pictures that are only stored remotely show the photo glyph.
class EventImageAttachmentStrip : public ui::View {
    Q_OBJECT

public:
    EventImageAttachmentStrip(EventImageAttachmentsController &images, std::function<void()> onAdd, bool enabled,
                              QWidget *parent = nullptr);

    void setEnabledActions(bool enabled);
    bool actionsEnabled() const { return enabled_; }

    static constexpr int kTile = 64;

protected:
    void rebuild() override;

private:
    QImage thumbnailOf(const QString &id, const QByteArray &bytes);

    EventImageAttachmentsController &images_;
    std::function<void()> onAdd_;
    bool enabled_;
    QScrollArea *scroll_;
    QWidget *row_;
    QHBoxLayout *layout_;
    Subscription listener_;
    QHash<QString, QImage> thumbnails_;
};
