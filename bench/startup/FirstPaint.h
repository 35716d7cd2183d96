#pragma once

// Tells the start-up runner when a window's first frame is finished, then
// ends the program.
//
// The program sends the runner the time on the benchmark's clock, in
// nanoseconds, as decimal text (StartupPlatform.h), once the first expose
// event of the window has been handled: handling it paints every widget into
// the backing store and flushes it to the screen. Run by hand, without the
// runner, it only ends the program.

#include "StartupPlatform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <string>

namespace valdrune::bench {

class ReportFirstPaint : public QObject {
public:
    // `window` must have been shown.
    explicit ReportFirstPaint(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        if (QWindow* handle = window.windowHandle()) {
            handle->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_) {
            if (event->type() == QEvent::Paint) {
                painted_ = true;
            }
            return false;
        }
        const QEvent::Type type = event->type();
        if (done_ || (type != QEvent::Expose && type != QEvent::UpdateRequest)) {
            return false;
        }
        // Handled here, so that the time is taken the moment the frame is
        // finished; the event is then not delivered a second time.
        static_cast<QObject*>(watched)->event(event);
        if (painted_) {
            done_ = true;
            Report();
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        }
        return true;
    }

private:
    static void Report() { SendReport(std::to_string(NowNanoseconds())); }

    QWidget& window_;
    bool painted_ = false;
    bool done_ = false;
};

} // namespace valdrune::bench
