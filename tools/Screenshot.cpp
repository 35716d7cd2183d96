// Grabs the editor's window, as a player sees it with a save open and slot 4
// chosen, into the PNG file named on the command line. Runs on the X11
// platform (under Xvfb for the documentation pictures), on Windows on the
// native one (under wine for the Windows picture); QT_SCALE_FACTOR
// gives the picture of a scaled screen.

#include "SaveFixture.h"
#include "Seam.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWindow>
#include <cstdio>

namespace {

constexpr int ShownSlot = 4;

bool WaitUntilExposed(QWidget& window) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed()) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    QApplication application(argc, argv);
    // Qt decodes the command line as Windows passes it, in UTF-16.
    const QString output = QCoreApplication::arguments().at(1);
    using valdrune::ui::TestSeam;

    const valdrune::fixture::TempDir folder;
    const std::string savePath = folder.file("sample.data");
    valdrune::fixture::WriteFile(savePath, valdrune::fixture::SampleSave());

    TestSeam::Enable();
    valdrune::ui::TForm1 form;
    form.show();
    if (!WaitUntilExposed(form)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    // Under QT_SCALE_FACTOR the picture must show the window at that scale.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        if (!qFuzzyCompare(form.devicePixelRatioF(), scale)) {
            std::fprintf(stderr, "the window is drawn at scale %g, not at %g\n", form.devicePixelRatioF(),
                         scale);
            return 1;
        }
    }
    TestSeam::SetNextFileName(QString::fromStdString(savePath));
    form.N2->trigger();
    for (int step = 0; step < ShownSlot; ++step) {
        form.SpinEdit1->UpButton()->click();
    }
    if (!TestSeam::Notices().empty() || form.SpinEdit1->text() != QString::number(ShownSlot)) {
        for (const auto& notice : TestSeam::Notices()) {
            std::fprintf(stderr, "unexpected box: %s\n", qPrintable(notice.text));
        }
        return 1;
    }
    // Let every pending paint happen before the grab.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QPixmap picture = form.grab();
    if (!picture.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
