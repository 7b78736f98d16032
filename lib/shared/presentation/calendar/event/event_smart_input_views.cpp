/*
 * Dialogs and hooks behind the event editor's smart input: pages that offer remembered texts or an
 * image source, and the way to a Windows camera dialog and a review of recognised events that are
 * installed at run time. The installed functions sit in static slots, written by their setters and
 * read at each call, so installing has to come before use; until then a call ends in
 * UnavailableError. Failures of image work are turned into display text here too.
 */
#include "shared/presentation/calendar/event/event_smart_input_views.h"

#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/errors.h"

#include <QPointer>
#include <memory>

namespace {

// A function-local static is built on first use, so a setter may run at any point of start-up
// without depending on initialisation order. It starts empty, which pickWindowsEventPhoto tests
// for.
WindowsEventPhotoDialog &photoDialog()
{
    static WindowsEventPhotoDialog dialog;
    return dialog;
}

EventVisionReview &visionReview()
{
    static EventVisionReview review;
    return review;
}

} // namespace

Task<std::optional<QString>> showEventHistoryPicker(QWidget *context, EventHistoryKind kind)
{
    // Loading the store suspends, and the asking view may be gone afterwards; from then on the
    // view is taken from the guard, not from `context`.
    const ui::ViewGuard guard(context);
    EventCreationStore &store = EventCreationStore::instance();
    co_await store.initialize();
    if (!guard)
        co_return std::nullopt;
    QWidget *from = guard.view();
    // A copy that the page's lambdas capture, so an index coming back from the list still points
    // at the text shown.
    const QStringList texts = kind == EventHistoryKind::title ? store.titleHistory() : store.locationHistory();
    const QString title = viewStrings(from).t(kind == EventHistoryKind::title
                                                  ? QStringLiteral("ui.event.editor.history.titles")
                                                  : QStringLiteral("ui.event.editor.history.locations"));
    auto answer = pushAdaptivePage<QString>(
        from,
        [title, texts](QWidget *parent) -> QWidget * {
            // The callbacks need the list before its constructor has returned, so they share a
            // holder that is filled right after. As a QPointer it turns null when the list is
            // destroyed, and a late callback then does nothing.
            auto held = std::make_shared<QPointer<QWidget>>();
            auto *list = new ValueChoiceList(
                title, texts, -1, {},
                [held, texts](int index) {
                    if (*held)
                        ui::popRouteOf(*held, texts.value(index));
                },
                [held] {
                    if (*held)
                        ui::popRouteOf(*held);
                },
                parent);
            list->setObjectName(QStringLiteral("event-history-picker"));
            *held = list;
            return list;
        },
        QString(), QSizeF(480, 720));
    co_return co_await std::move(answer);
}

Task<std::optional<EventImageSource>> showEventImageSourceSheet(QWidget *context)
{
    const AppStrings strings = viewStrings(context);
    auto choosing = chooseValue<EventImageSource>(
        context, strings.t(QStringLiteral("ui.event.editor.add_image")), std::nullopt,
        {{EventImageSource::camera, strings.t(QStringLiteral("image.source.camera"))},
         {EventImageSource::library, strings.t(QStringLiteral("ui.event.image.attachment.strip.photo_library"))}},
        [](const EventImageSource &source) -> QWidget * {
            return new GlyphView(source == EventImageSource::camera ? Glyph::camera : Glyph::photoLibrary, 22);
        });
    co_return co_await std::move(choosing);
}

bool usesWindowsEventCamera(QWidget *context, EventImageSource source)
{
    return source == EventImageSource::camera && DesktopPanelRoute::hostPlatformOf(context) == TargetPlatform::windows;
}

Task<std::optional<EventImageSelection>> pickWindowsEventPhoto(QWidget *context)
{
    // Works on a copy: replacing the installed dialog while this one is open leaves the running
    // call its own function.
    if (const WindowsEventPhotoDialog dialog = photoDialog())
        co_return co_await dialog(context);
    throw UnavailableError(QStringLiteral("The camera is unavailable."));
}

void setWindowsEventPhotoDialog(WindowsEventPhotoDialog dialog) { photoDialog() = std::move(dialog); }

// The limit on images is recognised by comparing the described text with the controller's message
// constant, so both must keep the same wording.
QString eventImageErrorMessage(QWidget *context, std::exception_ptr failure)
{
    const AppStrings strings = viewStrings(context);
    // The known image errors have texts of their own; any other reads as its family.
    if (describeError(failure) == EventImageAttachmentsController::tooManyImagesMessage)
        return strings.t(QStringLiteral("ui.event.editor.an_event_supports_up_to_20_images"));
    return failureMessage(strings, failure, failure_keys::unknown);
}

Task<std::optional<QList<CalendarEvent>>> showEventVisionReview(QWidget *context, EventVisionReviewRequest request)
{
    if (const EventVisionReview review = visionReview())
        co_return co_await review(context, std::move(request));
    throw UnavailableError(smartInputUnavailableMessage);
}

// An empty function uninstalls the review, and the next request throws again.
void setEventVisionReview(EventVisionReview review) { visionReview() = std::move(review); }
