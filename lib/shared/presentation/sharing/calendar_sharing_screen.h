#pragma once

#include "shared/app/view.h"
#include "shared/services/account/calendar_share_link.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AccountCalendarSyncEngine;
class AppStrings;
class CalendarSyncEngine;
class PageHeader;
class IconButton;
class QScrollArea;
class QVBoxLayout;

// The one page through which account calendars and events are shared: the
// owner view of one resource, the list of everything shared by or with the
// user, or the preview of an incoming invitation. It belongs to one account:
// the one signed in when it opened, else the first one signed in while it is
// open; another account never sees what it loaded.
class CalendarSharingScreen : public ui::View {
    Q_OBJECT

public:
    struct Options {
        std::optional<QString> resourceId;
        std::optional<QString> title;
        QString resourceType = QStringLiteral("CALENDAR");
        std::optional<CalendarShareLink> incoming;
        bool embedded = false;
        std::function<void(bool)> onChanged;
        bool importGuestsOnLogin = false;
    };

    CalendarSharingScreen(CalendarSyncEngine &engine, Options options, QWidget *parent = nullptr);
    ~CalendarSharingScreen() override;

    // --- state, for the page's readers and tests
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    bool valid() const;
    bool idle() const { return valid() && !loading_ && !busy_; }
    bool canMutate() const;
    bool receiving() const { return bool(options_.incoming); }
    bool ownResource() const { return ownResource_; }
    bool accepted() const { return accepted_; }
    const std::optional<QString> &errorKey() const { return errorKey_; }
    const std::optional<QString> &errorText() const { return error_; }
    const std::optional<QString> &noticeKey() const { return noticeKey_; }
    const QString &direction() const { return direction_; }
    const QString &role() const { return role_; }
    int maxRecipients() const { return maxRecipients_; }
    bool hasMore() const { return hasMore_; }
    const Json &items() const;
    const Json *detail() const;
    const Json *preview() const;
    const std::optional<QString> &rememberedUser() const { return rememberedUser_; }
    const std::optional<QString> &leavingKey() const { return leavingKey_; }
    QString pageResourceType() const;
    std::optional<QString> pageResourceId() const;
    QString titleKey() const;
    // The zone-converted, localised expiry texts and statuses the cards show.
    QString dateText(const Json &object, const char *key) const;
    QString statusKey(const Json &object) const;
    // The clock the page reads "now" from (tests fix it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // The clock its gestures time presses on; set before the first rebuild.
    void setClock(Clock &clock) { clock_ = &clock; }
    // How far the list is pulled down from its top to reload it.
    static constexpr int kPullDistance = 80;
    // What a pull that went far enough runs: a load, waited for when idle;
    // otherwise it ends at once.
    Task<> pullToRefresh();

    // --- what the controls run
    Task<> load(bool reset = true, bool preserveError = false);
    Task<> action(std::function<Task<>()> change, bool reload = true, std::optional<QString> success = std::nullopt);
    Task<> createLink();
    Task<> stopInvitation(Json invitation);
    Task<> changeRole(Json member, QString role);
    Task<> removeMember(Json member);
    Task<> shareInvitation(Json invitation);
    Task<> accept();
    Task<> retryPending();
    Task<> discardPending();
    Task<bool> leave(Json item, bool remove = true);
    Task<> signIn();
    void setDirection(const QString &direction);
    void stepPlaces(int delta);
    void chooseRole(const QString &role);

protected:
    void rebuild() override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Data;

    void engineChanged_();
    void resetForAccount_();
    void refreshData_(bool received);
    bool current_(quint64 generation) const;
    void setError_(const std::exception_ptr &failure);
    bool isDesktopHost_() const;
    Task<bool> confirmChange_(QString messageKey);
    Task<> runChange_(std::function<Task<>()> change, bool reload, std::optional<QString> success);
    Task<Json> readDetail_(QString type, QString id);
    Task<> resumeAfterSignIn_();
    void openResource_(Json item);
    void showLeaveResult_(const Json &item, bool left, const std::optional<QString> &failure);
    bool reloadsAfterPending_() const;

    void addPullToRefresh_();
    void placePullIndicator_();
    void addLeaveGestures_(QWidget *row, const Json &item);
    Task<> offerLeave_(Json item);
    Task<> swipeLeave_(Json item, QPointer<QObject> swipe);
    QString listState_(const AppStrings &strings) const;
    bool extendList_(const AppStrings &strings);
    QWidget *buildBody_();
    QWidget *buildOwnerContent_(QWidget *parent);
    // The texts of an invitation's card; with the share row's and the
    // member row's, they make the shape that gives a lazily built row its height.
    struct InvitationTexts {
        QString role;
        QString places;
        QString status;
        QString expires;
        bool shareable = false;
    };
    bool canShareHere_(const Json &invitation) const;
    InvitationTexts invitationTexts_(const Json &invitation) const;
    QString invitationShape_(const Json &invitation) const;
    QString rowState_(const AppStrings &strings) const;
    void updateRowControls_(QWidget *row) const;
    QString shareRowShape_(const Json &item, const QString &locale) const;
    QWidget *buildInvitationCard_(const Json &invitation, QWidget *parent);
    QWidget *buildMembers_(const Json &members, QWidget *parent);
    QWidget *buildMemberRow_(const Json &member, QWidget *parent);
    QWidget *buildShareList_(QWidget *parent);
    QWidget *buildShareRow_(const Json &item, QWidget *parent);
    QWidget *buildReceiving_(QWidget *parent);

    CalendarSyncEngine &engine_;
    AccountCalendarSyncEngine *account_;
    Options options_;
    std::unique_ptr<Data> d_;
    Subscription engineListener_;
    Subscription lifecycleListener_;

    bool loading_ = true;
    bool busy_ = false;
    bool ownResource_ = false;
    bool accepted_ = false;
    bool prompted_ = false;
    bool signingIn_ = false;
    bool rememberedBaseline_ = false;
    bool hasMore_ = false;
    bool disposed_ = false;
    std::optional<QString> leavingKey_;
    std::optional<QString> error_;
    std::optional<QString> errorKey_;
    std::optional<QString> notice_;
    std::optional<QString> noticeKey_;
    std::optional<QString> rememberedUser_;
    QString direction_ = QStringLiteral("OWNED");
    QString role_ = QStringLiteral("VIEWER");
    int maxRecipients_ = 10;
    quint64 loadGeneration_ = 0;
    quint64 refreshGeneration_ = 0;

    PageHeader *header_ = nullptr;
    IconButton *refresh_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *dim_ = nullptr;
    QWidget *pullIndicator_ = nullptr;
    Clock *clock_ = &Clock::instance();
    double pulled_ = 0;
    bool refreshingByPull_ = false;
};
