#pragma once

// The file dialogs and message boxes of the editor.
//
// Filters are written as pairs of display text and pattern separated by "|",
// e.g. "存档(*.data)|*.data"; several patterns in one entry are separated by
// ";". They are turned into Qt's name filters when a dialog is shown.

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace valdrune::ui {

// "display|pattern|display|pattern..." as Qt name filters. An entry whose
// display text already names its patterns in parentheses, or that is the
// pattern list itself, is used as it is; otherwise the patterns are added in
// parentheses.
QStringList ToQtNameFilters(const QString& filter);

// A file dialog component: a folder to start in, a file name and a filter
// that Execute offers, and the chosen file's path in FileName afterwards.
class TFileDialog : public QObject {
public:
    // The folder the dialog shows first; empty leaves it to Qt. A FileName
    // with a folder of its own starts the dialog in that folder instead.
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString& folder) { initialDir_ = folder; }
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    QString Filter() const { return filter_; }
    void SetFilter(const QString& filter) { filter_ = filter; }

    // Shows the dialog modally over the parent window. True when the user
    // chose a file; FileName then holds its path. False on cancel, with
    // FileName unchanged.
    bool Execute();

    // Sets `dialog` up exactly as Execute shows it.
    void Configure(QFileDialog& dialog) const;

protected:
    TFileDialog(QObject* parent, bool saving);

private:
    bool saving_;
    QString initialDir_;
    QString fileName_;
    QString filter_;
};

// Opens a file. The chosen name need not exist: the dialog accepts any name
// typed into it, and opening it is what tells.
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QObject* parent) : TFileDialog(parent, false) {}
};

// Chooses where to save. Replacing an existing file is not confirmed.
class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(QObject* parent) : TFileDialog(parent, true) {}
};

// The title of every box: the application's title, which is the program
// file's name without its extension.
QString ApplicationTitle();

// A modal box with `text` and a single OK button.
void ShowMessage(const QString& text);

// The box that reports a failure: an error icon, the error's text and a
// single OK button; `hint`, when given, is a line below the text that says
// what the player can do about it (the box's informative text), so that the
// error's own text stays as it is.
void ShowErrorBox(const QString& text, const QString& hint = {});

// The boxes as ShowMessage and ShowErrorBox show them, not yet shown.
std::unique_ptr<QMessageBox> CreateMessageBox(const QString& text);
std::unique_ptr<QMessageBox> CreateErrorBox(const QString& text, const QString& hint = {});

} // namespace valdrune::ui
