/*
 * Mirrors the host's popover surface over one method channel: the main rectangle, the surface size
 * and a layout for each open popover. Initialization installs the handler, asks for support and
 * then reads the first state; after that, popovers are created, updated and commanded by id.
 * Replies and host calls end in the same readers, which store a layout only while its id is in
 * dismissCallbacks_, so that list decides which popovers exist. Coroutines that touch members
 * after a wait check a lifetime watch first, because the service may have gone meanwhile.
 */
#include "shared/presentation/common/popover/windows_popover_service.h"

#include "protocol/channel_names.h"
#include "shared/app/host_calls.h"
#include "shared/utils/errors.h"

#include <QDebug>
#include <algorithm>
#include <exception>

namespace {

namespace popoverNames = channels::windowsPopover;

const QString kPopoverChannel = QString::fromLatin1(popoverNames::name);

using popover_values::finiteNumber;
using popover_values::isMap;

// A rectangle from {"left", "top", "width", "height"}; none unless all four are numbers.
std::optional<QRectF> rectOf(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto left = finiteNumber(map.value(QStringLiteral("left")));
    const auto top = finiteNumber(map.value(QStringLiteral("top")));
    const auto width = finiteNumber(map.value(QStringLiteral("width")));
    const auto height = finiteNumber(map.value(QStringLiteral("height")));
    // These test whether a number was read, not its value: a left or top of 0 is accepted.
    if (!left || !top || !width || !height)
        return std::nullopt;
    return QRectF(*left, *top, *width, *height);
}

std::optional<int> idOf(const QVariant &value)
{
    // None when the value does not read as a number, so callers test the id before they look it
    // up.
    if (const auto number = finiteNumber(value))
        return popover_values::truncatedInt(*number);
    return std::nullopt;
}

QVariantMap idArgument(int id) { return QVariantMap{{QStringLiteral("id"), id}}; }

Task<QVariant> invokePopover(const char *method, QVariant arguments = {})
{
    return MethodChannelClient::invoke(kPopoverChannel, QString::fromLatin1(method), std::move(arguments));
}

// Close leaves the switch and is answered at the end, so each path returns a name without a
// default case.
const char *methodOf(WindowsPopoverService::Command command)
{
    switch (command) {
    case WindowsPopoverService::Command::show:
        return popoverNames::show;
    case WindowsPopoverService::Command::hide:
        return popoverNames::hide;
    case WindowsPopoverService::Command::close:
        break;
    }
    return popoverNames::close;
}

} // namespace

namespace {
// Looked up on each instance() call, so a replacement works even after the process's own service
// was made. It has to be set back to nullptr before the replacement is destroyed.
WindowsPopoverService *g_popoverReplacement = nullptr;
}

WindowsPopoverService &WindowsPopoverService::instance()
{
    if (g_popoverReplacement)
        return *g_popoverReplacement;
    // Never destroyed: popovers and host calls may still refer to it at exit.
    static auto *service = new WindowsPopoverService;
    return *service;
}

void WindowsPopoverService::setInstance(WindowsPopoverService *service) { g_popoverReplacement = service; }

WindowsPopoverService::WindowsPopoverService() = default;

// The installed handler still holds a pointer to this service. Ending the lifetime turns its watch
// false, and so do the watches of suspended coroutines.
WindowsPopoverService::~WindowsPopoverService() { lifetime_.end(); }

Task<bool> WindowsPopoverService::initialize()
{
    if (supported_)
        co_return *supported_;
    const auto alive = lifetime_.watch();
    auto starting = start_.run(lifetime_, [this] { return initialize_(); });
    co_await std::move(starting);
    if (!alive)
        co_return false;
    co_return supported_.value_or(false);
}

Task<> WindowsPopoverService::initialize_()
{
    // First the handler, so that a surface change the host sends at any later moment arrives.
    installHandler_();
    const auto alive = lifetime_.watch();
    bool supported = false;
    try {
        auto asking = invokePopover(popoverNames::isSupported);
        const QVariant answer = co_await std::move(asking);
        if (!alive)
            co_return;
        // The type is checked before the value, so an answer of 1 or "true" counts as not
        // supported.
        if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
            // Read before supported_ is set, so that whoever sees true already finds what the host
            // reported here.
            auto reading = invokePopover(popoverNames::getState);
            const QVariant state = co_await std::move(reading);
            if (!alive)
                co_return;
            readState_(state);
            supported = true;
        }
    } catch (const MissingChannelHandlerError &) {
        // A failed getState ends here too, although the host had said yes. Other exceptions leave
        // supported_ empty and travel on to initialize().
        supported = false;
    } catch (const PlatformChannelError &) {
        supported = false;
    }
    if (alive)
        supported_ = supported;
}

void WindowsPopoverService::installHandler_()
{
    app::HostCalls::instance().setReplyHandler(
        kPopoverChannel, [this, alive = lifetime_.watch()](QString method, QVariant arguments) -> Task<ChannelReply> {
            // The handler itself is a plain function that returns a task. The inner lambda is the
            // coroutine, and as it captures nothing, its frame needs no closure that could already
            // be gone.
            if (!alive)
                return []() -> Task<ChannelReply> { co_return ChannelReply::missing(); }();
            return handleHostCall_(std::move(method), std::move(arguments));
        });
}

// Takes its parameters by value, since the coroutine may suspend and has to own them. An unknown
// method, or a dismiss for an unknown id, is answered with success and changes nothing.
Task<ChannelReply> WindowsPopoverService::handleHostCall_(QString method, QVariant arguments)
{
    if (method == QLatin1String(popoverNames::surfaceChanged)) {
        readState_(arguments);
    } else if (method == QLatin1String(popoverNames::dismissRequested) && isMap(arguments)) {
        const std::optional<int> id = idOf(arguments.toMap().value(QStringLiteral("id")));
        // A missing id matches no entry, so the search runs to the end and no callback is called.
        const auto it = std::find_if(dismissCallbacks_.begin(), dismissCallbacks_.end(),
                                     [&](const auto &entry) { return id && entry.first == *id; });
        if (it != dismissCallbacks_.end() && it->second) {
            // The host hears back once the popover has answered the request.
            const DismissCallback callback = it->second;
            // Runs the copy: the callback may close this very popover, and forget_ then erases the
            // entry the iterator points to.
            auto dismissing = callback();
            co_await std::move(dismissing);
        }
    }
    co_return ChannelReply::success();
}

// Merges rather than replaces: a part that is absent or malformed keeps its previous value. A
// value that is no map changes nothing and tells no listener.
void WindowsPopoverService::readState_(const QVariant &value)
{
    if (!isMap(value))
        return;
    const QVariantMap state = value.toMap();
    if (const std::optional<QRectF> main = rectOf(state.value(QStringLiteral("main"))))
        mainRect_ = main;
    const QVariant sizeValue = state.value(QStringLiteral("size"));
    if (isMap(sizeValue)) {
        const QVariantMap size = sizeValue.toMap();
        const auto width = finiteNumber(size.value(QStringLiteral("width")));
        const auto height = finiteNumber(size.value(QStringLiteral("height")));
        if (width && height)
            surfaceSize_ = QSizeF(*width, *height);
    }
    // Drops layouts of popovers closed since. A registered popover that the new list leaves out
    // keeps its old layout.
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = isRegistered_(it.key()) ? std::next(it) : layouts_.erase(it);
    const QVariant layouts = state.value(QStringLiteral("layouts"));
    if (layouts.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : layouts.toList()) {
            if (!isMap(element))
                continue;
            const std::optional<int> id = idOf(element.toMap().value(QStringLiteral("id")));
            if (!id || !isRegistered_(*id))
                continue;
            // Caught per element, so that one bad layout does not stop the ones after it.
            try {
                readLayout_(element.toMap());
            } catch (const FormatError &e) {
                qDebug().noquote() << QStringLiteral("Windows popover retained its previous layout: ") + e.message();
            }
        }
    }
    notifyListeners();
}

// Completes the host's map with the two keys it lacks, viewId and frameSize, then parses it. With
// no surface size known, the frame reaches from the origin to the far corner of the body: a body
// at 10, 20 of 300 by 200 gives a frame of 310 by 220.
NativePopoverLayout WindowsPopoverService::readLayout_(const QVariantMap &map)
{
    const QVariant idValue = map.value(QStringLiteral("id"));
    const std::optional<int> id = idOf(idValue);
    QVariantMap copy = map;
    // An unreadable id is passed on as it came and left to the parser.
    copy.insert(QStringLiteral("viewId"), id ? QVariant(*id) : idValue);
    QVariantMap frameSize;
    if (surfaceSize_) {
        frameSize = {{QStringLiteral("width"), surfaceSize_->width()}, {QStringLiteral("height"), surfaceSize_->height()}};
    } else if (const std::optional<QRectF> body = rectOf(map.value(QStringLiteral("body")))) {
        frameSize = {{QStringLiteral("width"), body->right()}, {QStringLiteral("height"), body->bottom()}};
    }
    // Without a readable body the frame stays empty; reading the body names what is wrong with it.
    copy.insert(QStringLiteral("frameSize"), frameSize);
    const NativePopoverLayout layout = NativePopoverLayout::fromNative(copy);
    // A late layout for a closed popover is parsed and returned but not stored.
    if (isRegistered_(layout.viewId))
        layouts_.insert(layout.viewId, layout);
    return layout;
}

Task<std::optional<int>> WindowsPopoverService::create(PopoverRequest request, DismissCallback onDismiss)
{
    const auto alive = lifetime_.watch();
    auto initializing = initialize();
    const bool supported = co_await std::move(initializing);
    // Leaves before an id is taken, so an unsupported call does not use up a number.
    if (!alive || !supported)
        co_return std::nullopt;

    // Registered before anything is sent: a surface change the host sends ahead
    // of its reply already carries this popover's layout.
    const int id = ++lastId_;
    dismissCallbacks_.emplace_back(id, std::move(onDismiss));
    std::exception_ptr failure;
    try {
        auto creating = invokePopover(popoverNames::create, arguments(request, id));
        const QVariant reply = co_await std::move(creating);
        if (!alive)
            co_return std::nullopt;
        if (!isMap(reply))
            throw FormatError(QStringLiteral("Missing Windows popover layout"));
        // A layout that cannot be parsed throws FormatError and takes the same clean-up path as a
        // failed call.
        readLayout_(reply.toMap());
        notifyListeners();
        co_return id;
    } catch (...) {
        // A catch block cannot contain co_await, so the exception is kept and the close is sent
        // after it.
        failure = std::current_exception();
    }
    if (alive)
        forget_(id);
    // The host may have made the popover before the failure, so it is told to close it. Channel
    // errors of this close are dropped, so that the caller gets the first failure.
    try {
        auto closing = invokePopover(popoverNames::close, idArgument(id));
        co_await std::move(closing);
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    }
    std::rethrow_exception(failure);
}

Task<> WindowsPopoverService::update(QVariantMap arguments)
{
    // Read before the arguments are moved into the message below.
    const std::optional<int> id = idOf(arguments.value(QStringLiteral("id")));
    if (!id || !isRegistered_(*id))
        co_return;
    const auto alive = lifetime_.watch();
    auto updating = invokePopover(popoverNames::update, std::move(arguments));
    const QVariant reply = co_await std::move(updating);
    // A popover closed meanwhile stays closed.
    if (!alive || !isRegistered_(*id))
        co_return;
    // A reply that is no map keeps the old layout, yet listeners are told. Unlike in readState_, a
    // FormatError goes to the caller.
    if (isMap(reply))
        readLayout_(reply.toMap());
    notifyListeners();
}

// Hiding keeps the registration and the layout, so the popover can be shown again. A close that
// fails in the channel still leaves it forgotten here. No member is used after the wait, so no
// watch is needed.
Task<> WindowsPopoverService::command(Command command, int id)
{
    // Forgotten before the message goes, so that no late reply brings it back.
    if (command == Command::close)
        forget_(id);
    auto sending = invokePopover(methodOf(command), idArgument(id));
    co_await std::move(sending);
}

QVariantMap WindowsPopoverService::arguments(const PopoverRequest &request, int id)
{
    QVariantMap map{
        {QStringLiteral("id"), id},
        {QStringLiteral("width"), double(request.size.width())},
        {QStringLiteral("height"), double(request.size.height())},
        {QStringLiteral("kind"), request.kind},
        {QStringLiteral("preferRightOfAnchor"), request.preferRightOfAnchor},
    };
    if (request.anchorBottomRowHeight)
        map.insert(QStringLiteral("anchorBottomRowHeight"), *request.anchorBottomRowHeight);
    QVariant anchor;
    if (request.anchor) {
        const QRectF &a = *request.anchor;
        anchor = QVariantMap{{QStringLiteral("left"), a.left()},
                             {QStringLiteral("top"), a.top()},
                             {QStringLiteral("width"), a.right() - a.left()},
                             {QStringLiteral("height"), a.bottom() - a.top()}};
    }
    // Sent even without an anchor, then as a null value, whereas anchorBottomRowHeight is left out
    // when unset.
    map.insert(QStringLiteral("anchor"), anchor);
    return map;
}

std::optional<NativePopoverLayout> WindowsPopoverService::layoutFor(int id) const
{
    const auto it = layouts_.constFind(id);
    if (it == layouts_.constEnd())
        return std::nullopt;
    return it.value();
}

// Ids only grow and are appended, so the last entry has the highest. With 1, 2 and 3 open, closing
// 3 makes 2 the topmost; a hidden popover still counts.
bool WindowsPopoverService::isTopmost_(int id) const
{
    return !dismissCallbacks_.empty() && dismissCallbacks_.back().first == id;
}

bool WindowsPopoverService::isRegistered_(int id) const
{
    return std::any_of(dismissCallbacks_.begin(), dismissCallbacks_.end(),
                       [id](const auto &entry) { return entry.first == id; });
}

// Removes the callback and the layout together, since readers take the callback list as the
// register. An unknown id does nothing.
void WindowsPopoverService::forget_(int id)
{
    std::erase_if(dismissCallbacks_, [id](const auto &entry) { return entry.first == id; });
    layouts_.remove(id);
}
