#pragma once

// Ends the event loop once a window has been shown on the screen for the
// first time: after its first expose event has been handled, which is when
// its first frame is painted.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace valdrune::bench {

class QuitOnceExposed : public QObject {
public:
    explicit QuitOnceExposed(QWidget& widget) : QObject(&widget), widget_(widget) {
        QWindow* window = widget.windowHandle();
        if (window != nullptr && window->isExposed()) {
            Quit();
        } else if (window != nullptr) {
            window->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            // Queued, so that the expose event is handled (and the window
            // painted) before the loop ends.
            Quit();
        }
        return false;
    }

private:
    void Quit() {
        QTimer::singleShot(0, &widget_, [] { QCoreApplication::exit(0); });
    }

    QWidget& widget_;
};

} // namespace valdrune::bench
