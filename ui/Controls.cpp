#include "Controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QMenuBar>
#include <QValidator>
#include <algorithm>
#include <limits>

namespace valdrune::ui {

TLabeledEdit::TLabeledEdit(QWidget* parent, const QString& caption, int labelWidth, int labelHeight)
    : QLineEdit(parent), labelWidth_(labelWidth), labelHeight_(labelHeight) {
    label_ = new QLabel(caption, parent);
    label_->setBuddy(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleName(caption.trimmed());
}

void TLabeledEdit::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
    if (label_.isNull()) {
        return;
    }
    const QFontMetrics metrics(label_->font());
    const int width = std::max(labelWidth_, metrics.horizontalAdvance(label_->text()));
    const int height = std::max(labelHeight_, metrics.height());
    label_->setGeometry(x(), y() - LabelSpacing - height, width, height);
}

void TLabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void TLabeledEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (label_.isNull()) {
        return;
    }
    if (event->type() == QEvent::FontChange) {
        PlaceLabel();
    } else if (event->type() == QEvent::EnabledChange) {
        label_->setEnabled(isEnabled());
    }
}

namespace {

// Lets only digits and signs be typed; whether the text is a number is
// decided by Value().
class SpinTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override {
        const bool allowed = std::all_of(input.cbegin(), input.cend(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                   c == QLatin1Char('+');
        });
        return allowed ? Acceptable : Invalid;
    }
};

QToolButton* CreateSpinButton(QWidget* parent, Qt::ArrowType arrow, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setAccessibleName(name);
    return button;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent), up_(CreateSpinButton(this, Qt::UpArrow, QStringLiteral("增加"))),
      down_(CreateSpinButton(this, Qt::DownArrow, QStringLiteral("减少"))) {
    setValidator(new SpinTextValidator(this));
    setTextMargins(0, 0, ButtonWidth, 0);
    setText(QStringLiteral("0"));
    // QLineEdit raises textChanged only when the text really changes.
    connect(this, &QLineEdit::textChanged, this, &TSpinEdit::Changed);
    for (QToolButton* button : {up_, down_}) {
        connect(button, &QToolButton::pressed, this, [this] {
            if (focusPolicy() & Qt::ClickFocus) {
                setFocus(Qt::MouseFocusReason);
            }
        });
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

int TSpinEdit::Value() const {
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    return ok ? value : minValue_;
}

qint64 TSpinEdit::Bounded(qint64 value) const {
    if (maxValue_ != minValue_) {
        value = std::clamp<qint64>(value, minValue_, maxValue_);
    }
    return std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void TSpinEdit::SetValue(qint64 value) {
    const QString shown = QString::number(Bounded(value));
    if (shown != text()) {
        setText(shown);
    }
}

void TSpinEdit::CorrectValue() {
    const int value = Value();
    if (Bounded(value) != value) {
        SetValue(value);
    }
}

void TSpinEdit::Step(int delta) {
    if (isReadOnly()) {
        return;
    }
    SetValue(qint64{Value()} + delta);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Up) {
            Step(1);
            return;
        }
        if (event->key() == Qt::Key_Down) {
            Step(-1);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
        // Opening a menu or another window does not leave the box; the focus
        // comes back to it afterwards.
        break;
    case Qt::MenuBarFocusReason:
        // Alt lends the focus to the menu bar, which gives it back when left
        // with Escape. A control clicked meanwhile takes the focus from the
        // menu bar, so the box hears nothing more of it: watch for that.
        CorrectOnceTheFocusMovesOn();
        break;
    default:
        CorrectValue();
        break;
    }
}

void TSpinEdit::CorrectOnceTheFocusMovesOn() {
    disconnect(focusWatch_);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The menus the bar opens are windows of their own.
        if (now == nullptr || now == this || qobject_cast<QMenuBar*>(now) != nullptr ||
            now->window() != window()) {
            if (now == this) {
                disconnect(focusWatch_);
            }
            return;
        }
        disconnect(focusWatch_);
        CorrectValue();
    });
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

void TSpinEdit::PlaceButtons() {
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    const int upHeight = inside.height() / 2;
    up_->setGeometry(inside.right() + 1 - ButtonWidth, inside.top(), ButtonWidth, upHeight);
    down_->setGeometry(inside.right() + 1 - ButtonWidth, inside.top() + upHeight, ButtonWidth,
                       inside.height() - upHeight);
}

namespace {

// Draws the items of a drop-down list as the combo box's own delegate does
// (there are no separators to draw), each item `height` pixels high.
class FixedHeightItemDelegate : public QItemDelegate {
public:
    FixedHeightItemDelegate(int height, QObject* parent) : QItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

} // namespace

TComboBox::TComboBox(QWidget* parent, int itemHeight) : QComboBox(parent), itemHeight_(itemHeight) {
    // Editable through a line edit of its own: QComboBox::setEditable would
    // also build the drop-down list's window, which the combo box otherwise
    // makes the first time it is needed, already set up for an editable box.
    setLineEdit(new QLineEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(false);
}

void TComboBox::showPopup() {
    // The delegate belongs to the list's view, which the combo box builds
    // with the popup's window only when first needed: the list is set up
    // as it first opens, so that the window does not build four popups at
    // start-up.
    if (!itemsSized_) {
        itemsSized_ = true;
        setItemDelegate(new FixedHeightItemDelegate(itemHeight_, this));
    }
    QComboBox::showPopup();
}

} // namespace valdrune::ui
