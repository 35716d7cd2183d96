#pragma once

// The window's own controls, where Qt has no widget that behaves as the
// editor needs: a line edit with its caption label above it, the slot
// selector's spin box, and the editable skill chooser.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace valdrune::ui {

// A single-line edit with its caption in a label directly above it. The
// label is a sibling in the same parent and follows the edit when it moves.
class TLabeledEdit : public QLineEdit {
public:
    // Gap in pixels between the label's bottom and the edit's top.
    static constexpr int LabelSpacing = 3;

    // `labelWidth` and `labelHeight` are the label's least size; it grows
    // when its caption needs more room in the current font.
    TLabeledEdit(QWidget* parent, const QString& caption, int labelWidth, int labelHeight);

    QLabel* EditLabel() const { return label_; }

    // Places the edit; the label goes directly above it.
    void SetBounds(int left, int top, int width, int height);

protected:
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceLabel();

    QPointer<QLabel> label_;
    int labelWidth_;
    int labelHeight_;
};

// An integer spin box: an edit with up and down buttons inside its right
// edge.
//
// - Value() is the integer the text spells; a text that is not an integer
//   (empty, a lone sign, too large) counts as the lower bound.
// - The bounds start at 0 and 0, which means no limit. Setting the bounds
//   does not correct the current text.
// - Changed() is raised for every change of the text, typed or set; setting
//   the text it already shows raises nothing. A handler may change the value
//   again; the nested Changed() then runs inside the outer one.
// - The buttons and the Up and Down keys step by 1 and, once the bounds
//   differ, keep the value inside them.
// - A typed value outside the bounds stays as typed until the edit loses the
//   focus to another control of its window; it is then set to the nearer
//   bound, which is a change. A menu, another window or the menu bar taken
//   with Alt do not count as leaving it.
class TSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    // The width of the up and down buttons, which the text does not reach.
    static constexpr int ButtonWidth = 15;

    explicit TSpinEdit(QWidget* parent);

    int Value() const;
    // Shows `value`, kept inside the bounds when they differ.
    void SetValue(qint64 value);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    void SetMinValue(int value) { minValue_ = value; }
    void SetMaxValue(int value) { maxValue_ = value; }

    // Does what losing the focus does: a value outside the bounds is set to
    // the nearer bound. Nothing happens when the value is inside.
    void CorrectValue();

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void Changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int delta);
    qint64 Bounded(qint64 value) const;
    void PlaceButtons();
    // Corrects the value when the focus next goes to another control of this
    // window, unless it comes back to the box first.
    void CorrectOnceTheFocusMovesOn();

    QMetaObject::Connection focusWatch_;
    int minValue_ = 0;
    int maxValue_ = 0;
    QToolButton* up_;
    QToolButton* down_;
};

// An editable drop-down combo box. What the user types stays exactly as
// typed: no inline completion, and Enter adds nothing to the list. Each item
// of its drop-down list is `itemHeight` pixels high.
class TComboBox : public QComboBox {
public:
    TComboBox(QWidget* parent, int itemHeight);

    void showPopup() override;

private:
    int itemHeight_;
    bool itemsSized_ = false;
};

} // namespace valdrune::ui
