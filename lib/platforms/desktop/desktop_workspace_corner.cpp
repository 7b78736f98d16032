// The workspace's rail appearance toggle and the corner's add menu.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/workspace_corner_actions.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/event/event_template_picker.h"
#include "shared/presentation/calendar/year/macos_event_add_menu.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace app {

namespace {

// Waits for a load, its failure ignored.
Task<> loadIgnoringFailure(Task<> loading)
{
    // Only failures derived from std::exception end here, so the awaiting caller continues as if
    // the load had succeeded.
    try {
        co_await std::move(loading);
    } catch (const std::exception &) {
    }
}

} // namespace

// Flips the theme through one settings patch, so theme, accent and the related switches change in
// a single write. Nothing is repainted here.
void DesktopCalendarWorkspace::toggleAppearance()
{
    if (!repository_ || !ui::isMounted(this))
        return;
    // The look the window has now, also when the theme follows the system.
    const bool dark = ui::Theme::read(this).scheme().brightness == Brightness::dark;
    const AppSettings &settings = repository_->workspace().settings();
    // The accent is read for the look being switched to, not the current one: a dark window looks
    // up lightModeAccentColor.
    const PreferenceValue accent =
        settings.japan()[dark ? QStringLiteral("lightModeAccentColor") : QStringLiteral("darkModeAccentColor")];
    Json patch{{"theme", dark ? "light" : "dark"}, {"japan", {{"enableLightModeTimeSettings", false}}}};
    // A stored accent that is not an integer leaves seedColor out of the patch altogether.
    if (const qint64 *argb = std::get_if<qint64>(&accent))
        patch["seedColor"] = *argb;
    if (platform_ == TargetPlatform::macOS)
        patch["japan"]["macosUseSystemColors"] = false;
    // The pointer and the patch are captured by copy, because the detached mutation may still run
    // after this function has returned.
    WorkspaceRepository *repository = repository_;
    runDetached(runMutation(this, [repository, patch]() -> Task<> {
        auto writing = repository->updateSettings(patch);
        co_await std::move(writing);
    }));
}

// Each load is wrapped on its own, so a failure of the templates does not keep the colours from
// being awaited.
Task<> DesktopCalendarWorkspace::prepareAddMenu()
{
    auto templates = loadIgnoringFailure(EventCreationStore::instance().initialize());
    auto colors = loadIgnoringFailure(creationColors_->load());
    co_await std::move(templates);
    co_await std::move(colors);
}

// Shows the menu, waits for a choice and carries it out. The day and the account are fixed at the
// press, and both are held through each wait that follows.
Task<> DesktopCalendarWorkspace::openAddMenu()
{
    if (addMenuOpen_ || !controller_ || !repository_ || !dataSync_ || !addButton_)
        co_return;
    // Set only after the guards, and kept until the chosen action has ended, so a second press
    // during the menu, the image picker or the editor does nothing.
    addMenuOpen_ = true;
    const QPointer<DesktopCalendarWorkspace> self(this);
    const CivilDate date = controller_->selectedDate();
    const QString identity = MirvoEventService(*repository_, *dataSync_).identity();
    // Asked again after waits: false once the workspace is gone or unmounted, or another identity
    // is signed in. The editor receives it too.
    const auto current = [self, identity] {
        return self && ui::isMounted(self) && self->repository_ && self->dataSync_
            && MirvoEventService(*self->repository_, *self->dataSync_).identity() == identity;
    };
    const QPointer<CornerActionButton> button = addButton_;
    const auto onScreen = [button] { return button && button->isVisible() && !button->size().isEmpty(); };

    // The press that opened it, when it fell inside the button, else its centre,
    // kept from the button's corner so the menu follows the button.
    const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
    QPointF offset = QRectF(QPointF(0, 0), QSizeF(rect.size())).center();
    const CalendarInteraction::PointerMemory &press = CalendarInteraction::lastPointer();
    // The last press may be an old one from elsewhere, so it counts only in the same window and
    // inside the button. For a 40 by 40 button at (100, 200), a press at (110, 215) gives the
    // offset (10, 15), and no usable press gives (20, 20).
    if (press.position && press.view == button->window() && QRectF(rect).contains(*press.position))
        offset = *press.position - QPointF(rect.topLeft());
    // Works out the point anew at each call. If that button moves to (300, 200), the anchor
    // becomes (310, 215); a hidden or deleted button yields no anchor.
    auto anchor = [button, offset]() -> std::optional<QRectF> {
        if (!button || !button->isVisible())
            return std::nullopt;
        return QRectF(QPointF(button->mapToGlobal(QPoint(0, 0))) + offset, QSizeF(0, 0));
    };
    closeDrawer();

    try {
        auto showing = showMacOSEventAddMenu(this, std::move(anchor), *creationColors_, date);
        const std::optional<MacOSEventAddChoice> choice = co_await std::move(showing);
        // A choice made for another account, or with the button gone, is dropped.
        if (choice && current() && onScreen()) {
            using Action = MacOSEventAddChoice::Action;
            switch (choice->action) {
            case Action::manageTemplates: {
                auto picking = showEventTemplatePicker(this);
                co_await std::move(picking);
                break;
            }
            case Action::uploadImage: {
                // A picker that is already set is used as it is. Otherwise one is made on first
                // use, owned by ownedImagePicker_ and reached through the plain pointer.
                if (!imagePicker_) {
                    ownedImagePicker_ = std::make_unique<EventImagePickerService>();
                    imagePicker_ = ownedImagePicker_.get();
                }
                QList<EventImageSelection> images;
                bool failed = false;
                try {
                    auto picking =
                        imagePicker_->pick(EventImageSource::library, EventImageAttachmentsController::maxImages);
                    images = co_await std::move(picking);
                } catch (const std::exception &) {
                    failed = true;
                }
                // The handler only records the failure, so the message is shown out here, and only
                // if the workspace and account are still the same.
                if (failed) {
                    if (current())
                        showAppMessage(this,
                                       viewStrings(this).t(QStringLiteral(
                                           "ui.macos.calendar.workspace.unable_to_select_images_please_retry")));
                    break;
                }
                // An empty selection ends the action without a message. The account is checked
                // again because it may have changed while the picker was open.
                if (images.isEmpty() || !current())
                    break;
                OpenEventEditorOptions options;
                options.initialImageSelections = std::move(images);
                auto opening = openCalendarEditor(date, std::move(options), current);
                co_await std::move(opening);
                break;
            }
            case Action::addEvent: {
                OpenEventEditorOptions options;
                options.eventTemplate = choice->eventTemplate;
                auto opening = openCalendarEditor(date, std::move(options), current);
                co_await std::move(opening);
                break;
            }
            }
        }
    } catch (...) {
        // After a wait the workspace may be deleted, so the flag is reached through the guarded
        // pointer. Without this reset a failure would block the menu for good.
        if (self)
            self->addMenuOpen_ = false;
        throw;
    }
    if (self)
        self->addMenuOpen_ = false;
}

} // namespace app
