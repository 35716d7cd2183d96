/*
 * Answers the window's dialogs from queues the test fills and records what each one was asked, all
 * in one shared state. A test calls Enable first, since that empties the state, then queues its
 * answers and only then triggers the window. File dialogs and the window's own dialogs draw on
 * separate queues, each first in, first out, so the order between the two kinds is not kept.
 */
#include "Seam.h"

#include <QDialog>
#include <QDir>
#include <QStringList>
#include <utility>

namespace valdrune::ui {

// The queued answers acting for the user: a file dialog takes the next
// path, cancel or acceptance of what it offers (none queued counts as a
// cancel, recorded with answered = false); the window's own dialog is shown,
// not modally, for the next queued answer to act on; a box is recorded.
class TestSeam::StandIn final : public DialogStandIn {
public:
    std::optional<QString> AnswerFileDialog(FileDialogKind kind, const QString& directory,
                                            const QString& fileName, const QString& filter) override;
    void TakeNotice(NoticeKind kind, const QString& title, const QString& text, const QString& hint) override;
    bool AnswerDialog(QDialog& dialog) override;
};

TestSeam::State& TestSeam::Shared() {
    static State state;
    return state;
}

void TestSeam::Enable() {
    // Static because SetDialogStandIn is given its address, which must stay valid after Enable
    // returns. It holds no data of its own, so enabling again can reuse it.
    static StandIn standIn;
    Shared() = State{};
    SetDialogStandIn(&standIn);
}

void TestSeam::Disable() {
    SetDialogStandIn(nullptr);
    // Records vanish here too, so a test reads them before it disables the seam.
    Shared() = State{};
}

void TestSeam::SetNextFileName(const QString& path) {
    Shared().answers.push_back(Answer{Answer::Kind::Path, path});
}

void TestSeam::SetNextCancel() {
    Shared().answers.push_back(Answer{Answer::Kind::Cancel, QString()});
}

void TestSeam::SetNextAcceptOffered() {
    Shared().answers.push_back(Answer{Answer::Kind::AcceptOffered, QString()});
}

void TestSeam::SetNextDialogAnswer(DialogAnswer answer) {
    Shared().dialogAnswers.push_back(std::move(answer));
}

int TestSeam::DialogsShown() {
    return Shared().dialogsShown;
}

bool TestSeam::StandIn::AnswerDialog(QDialog& dialog) {
    State& state = Shared();
    ++state.dialogsShown;
    // show() does not reset the result as exec() does, so an answer that neither accepts nor
    // rejects would otherwise leave an earlier result to be read below.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // The answer leaves the queue before it runs, so it can itself queue answers or open another
    // dialog without being taken twice.
    if (!state.dialogAnswers.empty()) {
        const DialogAnswer answer = std::move(state.dialogAnswers.front());
        state.dialogAnswers.pop_front();
        answer(dialog);
    }
    const bool accepted = dialog.result() == QDialog::Accepted;
    dialog.hide();
    return accepted;
}

// The reference is to the live list: later dialogs add to it and ClearRecords empties it.
const std::vector<TestSeam::FileDialogRequest>& TestSeam::FileDialogs() {
    return Shared().dialogs;
}

const std::vector<TestSeam::Notice>& TestSeam::Notices() {
    return Shared().notices;
}

QStringList TestSeam::NoticeTexts() {
    QStringList texts;
    for (const Notice& notice : Shared().notices) {
        texts << notice.text;
    }
    return texts;
}

// Queued answers are kept; only what was recorded goes.
void TestSeam::ClearRecords() {
    Shared().dialogs.clear();
    Shared().notices.clear();
    Shared().dialogsShown = 0;
}

std::optional<QString> TestSeam::StandIn::AnswerFileDialog(FileDialogKind kind, const QString& directory,
                                                           const QString& fileName, const QString& filter) {
    State& state = Shared();
    // The last field is computed before an answer is taken, so accepting an offer without a name
    // still counts as answered although it ends as a cancel.
    FileDialogRequest request{kind, directory, fileName, filter, !state.answers.empty()};
    state.dialogs.push_back(request);
    if (state.answers.empty()) {
        return std::nullopt;
    }
    const Answer answer = state.answers.front();
    state.answers.pop_front();
    switch (answer.kind) {
    case Answer::Kind::Path:
        return answer.path;
    case Answer::Kind::AcceptOffered:
        if (fileName.isEmpty()) {
            return std::nullopt;
        }
        // filePath joins "/saves" and "a.data" to "/saves/a.data" but returns an absolute name
        // unchanged.
        return directory.isEmpty() ? fileName : QDir(directory).filePath(fileName);
    case Answer::Kind::Cancel:
        break;
    }
    return std::nullopt;
}

void TestSeam::StandIn::TakeNotice(NoticeKind kind, const QString& title, const QString& text,
                                   const QString& hint) {
    Shared().notices.push_back(Notice{kind, title, text, hint});
}

} // namespace valdrune::ui
