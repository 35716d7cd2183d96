// Grabs the editor's window, as a player sees it with a save open and slot 4
// chosen, into the PNG file named first on the command line; given a second
// name, also the restore dialog (恢复备份…) over a history of three saves
// made in the window. Runs on the X11
// platform (under Xvfb for the documentation pictures), on Windows on the
// native one (under wine for the Windows picture); QT_SCALE_FACTOR
// gives the picture of a scaled screen.

#include "SaveFixture.h"
#include "Seam.h"
#include "Unit1.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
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

// Lets every pending paint happen before a grab.
void SettleBeforeGrab() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool ReportBoxes() {
    using valdrune::ui::TestSeam;
    for (const auto& notice : TestSeam::Notices()) {
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(notice.text));
    }
    return !TestSeam::Notices().empty();
}

// Three edits, each saved over the save: slot 4's attributes, slot 7's,
// then slot 7's first skill. The restore dialog then lists three copies.
void SaveThreeEdits(valdrune::ui::TForm1& form, const QString& save) {
    using valdrune::ui::TestSeam;
    const auto saveOver = [&] {
        TestSeam::SetNextFileName(save);
        form.N4->trigger();
    };
    form.Button1->click();
    saveOver();
    for (int step = ShownSlot; step < 7; ++step) {
        form.SpinEdit1->UpButton()->click();
    }
    form.Button1->click();
    saveOver();
    form.ComboBox1->setCurrentIndex(3);
    form.Button2->click();
    saveOver();
}

// Gives the copies in `backups` fixed times, five minutes apart from 09:00
// UTC on 21 December 2026 by their numbers, so that the restore dialog's
// picture is the same on every run. A copy's time is the stamp in its name
// (number-stamp-checksum.bak), which nothing else depends on.
bool PinCopyTimes(const QString& backups) {
    static const QRegularExpression copyName(QStringLiteral("^(\\d+)-\\d{8}T\\d{6}Z-([0-9a-f]{8}\\.bak)$"));
    QDirIterator copies(backups, {QStringLiteral("*.bak")}, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        const QFileInfo copy(copies.next());
        const QRegularExpressionMatch match = copyName.match(copy.fileName());
        if (!match.hasMatch()) {
            continue;
        }
        const int number = match.captured(1).toInt();
        const QString pinned = QStringLiteral("%1-20261221T09%2Z-%3")
                                   .arg(match.captured(1))
                                   .arg(number * 500, 4, 10, QLatin1Char('0'))
                                   .arg(match.captured(2));
        if (!QFile::rename(copy.filePath(), copy.dir().filePath(pinned))) {
            std::fprintf(stderr, "cannot rename %s\n", qPrintable(copy.filePath()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [RESTORE.png]\n", argv[0]);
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
    form.UseBackupFolder(folder.file("backups"));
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
    if (ReportBoxes() || form.SpinEdit1->text() != QString::number(ShownSlot)) {
        return 1;
    }
    SettleBeforeGrab();
    if (!form.grab().save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 2) {
        return 0;
    }

    SaveThreeEdits(form, QString::fromStdString(savePath));
    if (!PinCopyTimes(QString::fromStdString(folder.file("backups")))) {
        return 1;
    }
    // The boxes of the edits ("请保存后看效果！") are expected.
    TestSeam::ClearRecords();
    const QString restoreOutput = QCoreApplication::arguments().at(2);
    bool grabbed = false;
    TestSeam::SetNextDialogAnswer([&](QDialog& dialog) {
        if (WaitUntilExposed(dialog)) {
            SettleBeforeGrab();
            grabbed = dialog.grab().save(restoreOutput, "PNG");
        }
        dialog.reject();
    });
    form.N5->trigger();
    if (ReportBoxes() || !grabbed) {
        std::fprintf(stderr, "cannot grab the restore dialog into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
