#pragma once

// What answers the window's dialogs and boxes in place of a user. A program
// that drives the window itself (its tests, the screenshot tool) puts one in;
// the editor puts none in and shows the real dialogs and boxes. The answers
// themselves live outside the editor, with those programs.

#include <QString>
#include <optional>

class QDialog;

namespace valdrune::ui {

enum class FileDialogKind { Open, Save };
enum class NoticeKind { Message, Error };

class DialogStandIn {
public:
    DialogStandIn() = default;
    DialogStandIn(const DialogStandIn&) = delete;
    DialogStandIn& operator=(const DialogStandIn&) = delete;
    virtual ~DialogStandIn() = default;

    // A file dialog that would open: the path chosen, or nothing for a
    // cancel.
    virtual std::optional<QString> AnswerFileDialog(FileDialogKind kind, const QString& directory,
                                                    const QString& fileName, const QString& filter) = 0;
    // A message or error box that would be shown modally; `hint` is the line
    // below the text that says what to do, empty for none.
    virtual void TakeNotice(NoticeKind kind, const QString& title, const QString& text,
                            const QString& hint) = 0;
    // One of the window's own dialogs (the restore dialog) that would run
    // modally: whether it was accepted.
    virtual bool AnswerDialog(QDialog& dialog) = 0;
};

// The stand-in in place, nullptr for none. It is not owned: whoever puts one
// in takes it out again before it goes.
DialogStandIn* CurrentDialogStandIn();
void SetDialogStandIn(DialogStandIn* standIn);

} // namespace valdrune::ui
