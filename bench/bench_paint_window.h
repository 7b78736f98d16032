#pragma once

// A top-level window that times the drawing of its frames: each paint it
// makes into its backing store, as it does on screen.

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

namespace bench_paint {

class PaintTimedWindow : public QWidget {
public:
    qint64 paintNs = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::UpdateRequest)
            return QWidget::event(e);
        QElapsedTimer t;
        t.start();
        const bool done = QWidget::event(e);
        paintNs += t.nsecsElapsed();
        return done;
    }
};

} // namespace bench_paint
