// What the application may send on the windows-popover channel: any decoded
// value as the arguments of any method. Each call is answered (a layout, null,
// an error) without a crash, and the table keeps its rules: sizes within
// 1..32768, anchors clamped before they are scaled, placements finite and
// near the screens.
//
// The first byte picks the method (and now and then a move of the window, a
// sync or a dismissal); the rest is one message in the channel's codec.

#include "engine/message_codec.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"
#include "runner/mirvo_popover_host.h"
#include "tests/runner/fake_window_system.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

namespace names = channels::windowsPopover;

const char *const kMethods[] = {names::create,      names::update, names::show,   names::hide,
                                names::setSuspended, names::close,  names::getState, names::isSupported,
                                "shw"};

struct Fixture {
    engine::MessageHub hub;
    testing_runner::FakeWindowSystem windows;
    QWidget main;
    std::unique_ptr<runner::MirvoPopoverHost> host;
    int calls = 0;

    Fixture()
    {
        windows.ratio = 1.5;
        windows.screenAreas = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.5},
                               {QRect(1920, -200, 1280, 1024), QRect(1920, -200, 1280, 984), 1.5}};
        main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(&main);
        layout->addWidget(new QWidget);
        main.setGeometry(1500, 100, 1280, 720);
        main.show();
        reset();
    }

    void reset()
    {
        host.reset();
        host = std::make_unique<runner::MirvoPopoverHost>(&main, main.findChild<QWidget *>(), hub.host(), windows,
                                                          true);
    }

    void check() const
    {
        const QRect surface = windows.surface->rect;
        for (const auto &[id, entry] : host->popovers()) {
            if (id < 0 || !(entry.width >= 1 && entry.width <= 32768 && entry.height >= 1 && entry.height <= 32768))
                std::abort();
            if (std::abs(entry.anchor.x()) > 1.5 * runner::kMaxAnchorValue + 1e5 ||
                !(entry.anchor.width() >= 0 && entry.anchor.width() <= 1.5 * runner::kMaxAnchorValue))
                std::abort();
            const QRectF &body = entry.body;
            if (!std::isfinite(body.x()) || !std::isfinite(body.y()) || !std::isfinite(entry.tip.x()) ||
                !std::isfinite(entry.tip.y()))
                std::abort();
            // Within reach of the screens (a popover may lie beside a screen's
            // edge, or on a screen the surface does not cover), far from
            // where rounding to pixels overflows.
            const QRectF reach = QRectF(surface).adjusted(-1e5, -1e5, 1e5, 1e5);
            if (!reach.contains(body) || !reach.contains(entry.tip))
                std::abort();
        }
    }
};

Fixture *fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    fixture = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture &f = *fixture;
    const uint8_t pick = data[0];
    const std::optional<engine::EncodableValue> arguments =
        engine::StandardMessageCodec::decode(engine::ByteSpan(data + 1, size - 1));
    if (!arguments)
        return 0;
    switch (pick >> 5) {
    case 6: f.main.move(1000 + pick % 32 * 40, 100 + pick % 7 * 30); break;
    case 7: f.host->requestDismiss(pick & 1); break;
    default: break;
    }
    f.host->handleCall({kMethods[pick % (sizeof kMethods / sizeof *kMethods)], *arguments}, engine::MethodResult());
    f.check();
    // The host's pushes go out; a long run starts over with an empty table.
    if (++f.calls % 64 == 0) {
        QCoreApplication::processEvents();
        if (f.host->popovers().size() > 256)
            f.reset();
    }
    return 0;
}
