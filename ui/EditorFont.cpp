#include "EditorFont.h"

#include "Controls.h"
#include "Style.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <optional>
#include <vector>

namespace valdrune::ui {

namespace {

// A line edit's own margin around its text, inside the frame.
constexpr int EditTextMargin = 2;
// The room a button leaves its caption on each side.
constexpr int ButtonTextMargin = 2;

// A Latin family with narrow digits and spaces, put before a Chinese font
// whose own are too wide for the attribute boxes and the captions.
const QString NarrowLatinFamily = QStringLiteral("DejaVu Sans Condensed");
const QString PreferredChineseFamily = QStringLiteral("WenQuanYi Micro Hei");
// Chinese families that distributions ship, for a machine whose default one
// does not fit at a good size.
const QStringList OtherChineseFamilies{QStringLiteral("WenQuanYi Zen Hei"),
                                       QStringLiteral("Droid Sans Fallback"),
                                       QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC")};
#ifdef Q_OS_WIN
const QStringList WindowsChineseFamilies{QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
#else
const QString DesignFamily = QStringLiteral("MS Sans Serif");
#endif

QFont SansSerif(const QStringList& families, int pixelSize) {
    QFont font;
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    // The font's own hints: crisp at this size, and no auto-hinter has to
    // analyse a Chinese font's many thousand glyphs when the window opens.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The family whose glyphs the system shows for text of `writingSystem` in a
// sans-serif font; empty when no installed font has them.
QString FamilyFor(QFontDatabase::WritingSystem writingSystem) {
    // Without such a font Qt answers with its engine for missing glyphs,
    // which has no family, and asking for that one's name crashes.
    const QRawFont font = QRawFont::fromFont(SansSerif({}, PreferredFontPixelSize), writingSystem);
    const bool found = font.isValid() && font.supportedWritingSystems().contains(writingSystem);
    return found ? font.familyName() : QString();
}

// The room a line edit `width` pixels wide leaves for its text.
int EditTextRoom(const QStyle& style, int width, int rightMargin = 0) {
    const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    return width - 2 * frame - 2 * EditTextMargin - rightMargin;
}

int ChooserTextRoom(const QStyle& style, QSize size) {
    QStyleOptionComboBox option;
    option.rect = QRect(QPoint(0, 0), size);
    option.editable = true;
    option.frame = true;
    const QRect field = style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField);
    return EditTextRoom(style, field.width());
}

// The room `control` leaves for the text it shows.
int TextRoom(const QStyle& style, const ControlLayout& control) {
    switch (control.kind) {
    case ControlKind::SpinEdit:
        return EditTextRoom(style, control.bounds.width(), TSpinEdit::ButtonWidth);
    case ControlKind::SkillChooser:
        return ChooserTextRoom(style, control.bounds.size());
    default:
        return EditTextRoom(style, control.bounds.width());
    }
}

// How tall the label of the labelled edit `edit` may grow: up to the control
// above it in its parent, or without a bound when there is none (a group
// box's title then bounds it).
std::optional<int> TallestLabel(const ControlLayout& edit) {
    std::optional<int> room;
    for (const ControlLayout& other : WindowLayout) {
        const QRect above = other.bounds;
        const bool overlapsColumns =
            above.left() <= edit.bounds.right() && edit.bounds.left() <= above.right();
        if (other.parent == edit.parent && overlapsColumns && above.bottom() < edit.bounds.top()) {
            const int gap = edit.bounds.top() - (above.bottom() + 1) - TLabeledEdit::LabelSpacing;
            room = std::min(gap, room.value_or(gap));
        }
    }
    return room;
}

// Where the style draws the title of `box` ends, one past its last row, over
// captions whose labels start at `captionTop`. The title is laid out as text,
// so a line of Chinese is as tall as the font that has its glyphs makes it.
int GroupTitleBottom(const QStyle& style, const QFont& font, const ControlLayout& box, int captionTop) {
    QStyleOptionGroupBox option;
    option.rect = QRect(QPoint(0, 0), box.bounds.size());
    option.fontMetrics = QFontMetrics(font);
    option.text = ControlText(box);
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    return GroupTitleRect(style, option, captionTop).bottom() + 1;
}

} // namespace

bool FitsTheWindow(const QFont& font) {
    const QStyle& style = *QApplication::style();
    const QFontMetrics metrics(font);

    // A caption in its label or button: its advance, its font's line and its
    // ink, which a glyph taken from another family can carry above the line.
    const int labelHeight = std::max(LabelHeight, metrics.height());
    const auto fitsLabel = [&](const QString& caption, QSize label) {
        const QRect ink = metrics.tightBoundingRect(caption).translated(0, metrics.ascent());
        return metrics.horizontalAdvance(caption) <= label.width() && metrics.height() <= label.height() &&
               ink.top() >= 0 && ink.bottom() < label.height();
    };
    // The top of the highest caption label in `box`; its title must end above.
    const auto captionTop = [&](const ControlLayout& box) {
        int top = box.bounds.height();
        for (const ControlLayout& control : WindowLayout) {
            if (control.kind == ControlKind::LabeledEdit && control.parent == box.name) {
                top = std::min(top, control.bounds.top() - TLabeledEdit::LabelSpacing - labelHeight);
            }
        }
        return top;
    };

    return std::all_of(WindowLayout.begin(), WindowLayout.end(), [&](const ControlLayout& control) {
        // The widest text the control shows, in the room it leaves.
        if (!control.widest.empty() &&
            metrics.horizontalAdvance(FromUtf8(control.widest)) > TextRoom(style, control)) {
            return false;
        }
        const QString text = ControlText(control);
        switch (control.kind) {
        case ControlKind::LabeledEdit:
            return labelHeight <= TallestLabel(control).value_or(labelHeight) &&
                   fitsLabel(text, {control.labelWidth, labelHeight});
        case ControlKind::Button:
            return fitsLabel(text, control.bounds.size() - 2 * QSize(ButtonTextMargin, ButtonTextMargin));
        case ControlKind::GroupBox: {
            const int top = captionTop(control);
            return GroupTitleBottom(style, font, control, top) <= top;
        }
        default:
            return true;
        }
    });
}

QFont EditorFont() {
    const QStringList installed = QFontDatabase::families();
    QStringList chinese;
#ifdef Q_OS_WIN
    // Every Windows has "MS Sans Serif", which has no Chinese glyph; its own
    // Chinese interface fonts come first where they are installed.
    for (const QString& family : WindowsChineseFamilies) {
        if (installed.contains(family)) {
            chinese << family;
        }
    }
#else
    if (installed.contains(DesignFamily)) {
        return SansSerif({DesignFamily}, PreferredFontPixelSize);
    }
#endif
    // Then the Chinese family the window was made with, else the one the
    // system shows Chinese in and the other common ones that are installed.
    if (installed.contains(PreferredChineseFamily)) {
        chinese << PreferredChineseFamily;
    } else {
        if (const QString system = FamilyFor(QFontDatabase::SimplifiedChinese); !system.isEmpty()) {
            chinese << system;
        }
        for (const QString& family : OtherChineseFamilies) {
            if (installed.contains(family) && !chinese.contains(family)) {
                chinese << family;
            }
        }
    }
    if (chinese.isEmpty()) {
        // No font has the Chinese glyphs: the system's sans-serif, whose
        // missing glyphs show as boxes, at the size of the layout.
        return SansSerif({}, PreferredFontPixelSize);
    }
    // The first of them alone at the preferred size is the first choice;
    // the Latin families below are looked up only when it does not fit,
    // since finding the system's one loads that font.
    if (QFont first = SansSerif({chinese.constFirst()}, PreferredFontPixelSize); FitsTheWindow(first)) {
        return first;
    }
    // Each alone, then after a narrow Latin family, then after the system's
    // own Latin sans-serif.
    QStringList latin;
    if (installed.contains(NarrowLatinFamily)) {
        latin << NarrowLatinFamily;
    }
    if (const QString system = FamilyFor(QFontDatabase::Latin); !system.isEmpty()) {
        latin << system;
    }
    std::vector<QStringList> candidates;
    for (const QString& family : chinese) {
        candidates.push_back({family});
        for (const QString& digits : latin) {
            if (digits != family) {
                candidates.push_back({digits, family});
            }
        }
    }
    // A larger size is worth more than the order.
    for (int size = PreferredFontPixelSize; size >= SmallestFontPixelSize; --size) {
        for (const QStringList& families : candidates) {
            QFont font = SansSerif(families, size);
            if (FitsTheWindow(font)) {
                return font;
            }
        }
    }
    // Nothing fits: rather clipped texts at the size of the layout than
    // texts too small to read.
    return SansSerif({chinese.constFirst()}, PreferredFontPixelSize);
}

} // namespace valdrune::ui
