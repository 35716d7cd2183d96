#pragma once

// Tells the start-up runner when a window's first frame is finished, then
// ends the program.
//
// The runner passes the write end of a pipe as file descriptor 3; the
// program writes the time on CLOCK_MONOTONIC, in nanoseconds, as decimal
// text, once the first expose event of the window has been handled: handling
// it paints every widget into the backing store and flushes it to the
// screen. Run by hand, without that descriptor, it only ends the program.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace valdrune::bench {

inline constexpr int FirstPaintReportFd = 3;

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
    static void Report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%lld",
                                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        if (length > 0 && write(FirstPaintReportFd, text, static_cast<std::size_t>(length)) < 0) {
            // Started by hand: nobody is listening.
        }
    }

    QWidget& window_;
    bool painted_ = false;
    bool done_ = false;
};

} // namespace valdrune::bench
