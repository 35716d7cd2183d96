#pragma once

// The one place where tests reach into the window's dialogs. While the seam
// is enabled, it is the window's DialogStandIn: a file dialog takes its
// answer from a queue the test filled instead of opening, and every message
// or error box is recorded instead of being shown as a modal box, so no test
// ever waits for a user. When it is not enabled, the real dialogs and boxes
// are shown. It is linked into the window's tests and the screenshot tool,
// never into the editor.

#include "DialogStandIn.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace valdrune::ui {

class TestSeam {
public:
    using DialogKind = FileDialogKind;
    // What a file dialog was asked to show.
    struct FileDialogRequest {
        DialogKind kind = DialogKind::Open;
        // The folder it starts in (empty: Qt's choice) and the name it offers.
        QString directory;
        QString fileName;
        QString filter;
        bool answered = false;
    };

    using NoticeKind = ui::NoticeKind;
    // A message or error box as it would have been shown.
    struct Notice {
        NoticeKind kind = NoticeKind::Message;
        QString title;
        QString text;
        // The line below the text that says what to do; empty for none.
        QString hint;
    };

    // Turns the seam on and forgets all answers and records; Disable turns
    // it off again.
    static void Enable();
    static void Disable();

    // The next file dialog returns `path` as if the user had chosen it.
    static void SetNextFileName(const QString& path);
    // The next file dialog is cancelled.
    static void SetNextCancel();
    // The next file dialog is accepted as it is offered, as a player who
    // just presses Enter: the offered name, in the offered folder unless the
    // name has a folder of its own. With no name offered it is cancelled,
    // as the dialog then takes no Enter.
    static void SetNextAcceptOffered();

    // What the test does with the next of the window's own dialogs (the
    // restore dialog) while it shows, not modally: choose in it, press its
    // buttons, read it. A dialog that nobody answered is cancelled.
    using DialogAnswer = std::function<void(QDialog&)>;
    static void SetNextDialogAnswer(DialogAnswer answer);
    // How many of the window's own dialogs were shown.
    static int DialogsShown();

    static const std::vector<FileDialogRequest>& FileDialogs();
    static const std::vector<Notice>& Notices();
    // The texts of the recorded boxes, in the order they were shown.
    static QStringList NoticeTexts();
    static void ClearRecords();

private:
    class StandIn;
    struct Answer {
        enum class Kind { Path, Cancel, AcceptOffered };
        Kind kind = Kind::Path;
        QString path;
    };
    struct State {
        std::deque<Answer> answers;
        std::vector<FileDialogRequest> dialogs;
        std::vector<Notice> notices;
        std::deque<DialogAnswer> dialogAnswers;
        int dialogsShown = 0;
    };
    static State& Shared();
};

} // namespace valdrune::ui
