#include "EditorFont.h"

#include "Controls.h"
#include "Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <vector>

namespace valdrune::ui {

namespace {

// Sizes from the window's layout (Unit1.cpp) that bound the texts.
constexpr int GroupBoxWidth = 289;
constexpr int GroupBoxHeight = 137;
constexpr int AttributeBoxWidth = 25; // 力 … 运
constexpr int WideBoxWidth = 65;      // 姓名 … 生命
constexpr int SkillBoxWidth = 57;     // 特技一 … 特技四
constexpr int SelectorWidth = 41;
constexpr QSize ChooserSize{64, 21};
constexpr QSize SmallestButton{25, 25}; // the 改 of 特技
// The captions' labels: 24, 18 or 36 pixels wide and 13 tall, each directly
// above its edit; the upper edits lie under the group titles. A label grows
// upwards for a font with taller lines, at most into the room between its
// edit and the edit of the row above, whose tops are 40 pixels apart.
constexpr int WideLabelWidth = 24;
constexpr int AttributeLabelWidth = 18;
constexpr int SkillLabelWidth = 36;
constexpr int LabelHeight = 13;
constexpr int EditHeight = 21;
constexpr int RowPitch = 40;
constexpr int TallestLabel = RowPitch - EditHeight - TLabeledEdit::LabelSpacing;
constexpr int UpperEditTop = 32;
// A line edit's own margin around its text, inside the frame.
constexpr int EditTextMargin = 2;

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

// Where the style draws a group box's title `title` ends, one past its last
// row, over captions whose labels start at `captionTop`. The title is laid
// out as text, so a line of Chinese is as tall as the font that has its
// glyphs makes it.
int GroupTitleBottom(const QStyle& style, const QFont& font, const QString& title, int captionTop) {
    QStyleOptionGroupBox option;
    option.rect = QRect(0, 0, GroupBoxWidth, GroupBoxHeight);
    option.fontMetrics = QFontMetrics(font);
    option.text = title;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    return GroupTitleRect(style, option, captionTop).bottom() + 1;
}

int ChooserTextRoom(const QStyle& style) {
    QStyleOptionComboBox option;
    option.rect = QRect(QPoint(0, 0), ChooserSize);
    option.editable = true;
    option.frame = true;
    const QRect field = style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField);
    return EditTextRoom(style, field.width());
}

} // namespace

bool FitsTheWindow(const QFont& font) {
    const QStyle& style = *QApplication::style();
    const QFontMetrics metrics(font);

    // The widest text each box shows, in the room its edit leaves.
    struct Room {
        QString text;
        int width;
    };
    const std::vector<Room> values{
        {QStringLiteral("255"), EditTextRoom(style, AttributeBoxWidth)},
        {QStringLiteral("255|255"), EditTextRoom(style, WideBoxWidth)},
        {QStringLiteral("未登陆人物"), EditTextRoom(style, WideBoxWidth)},
        {QStringLiteral("行云流水"), EditTextRoom(style, SkillBoxWidth)},
        {QStringLiteral("100"), EditTextRoom(style, SelectorWidth, TSpinEdit::ButtonWidth)},
        {QStringLiteral("未选"), ChooserTextRoom(style)},
    };
    const bool valuesFit = std::all_of(values.begin(), values.end(), [&](const Room& room) {
        return metrics.horizontalAdvance(room.text) <= room.width;
    });

    // Each caption in its label as the layout sizes it: its advance, its
    // font's line and its ink, which a glyph taken from another family can
    // carry above the line. The other captions are as long as these, in
    // glyphs of the same widths.
    const int labelHeight = std::max(LabelHeight, metrics.height());
    const auto fitsLabel = [&](const QString& caption, QSize label) {
        const QRect ink = metrics.tightBoundingRect(caption).translated(0, metrics.ascent());
        return metrics.horizontalAdvance(caption) <= label.width() && metrics.height() <= label.height() &&
               ink.top() >= 0 && ink.bottom() < label.height();
    };
    const bool captionsFit = labelHeight <= TallestLabel &&
                             fitsLabel(QStringLiteral("姓名"), {WideLabelWidth, labelHeight}) &&
                             fitsLabel(QStringLiteral("  力"), {AttributeLabelWidth, labelHeight}) &&
                             fitsLabel(QStringLiteral("特技一"), {SkillLabelWidth, labelHeight}) &&
                             fitsLabel(QStringLiteral("改"), SmallestButton - QSize(4, 4));

    const int captionTop = UpperEditTop - TLabeledEdit::LabelSpacing - labelHeight;
    const auto titleFits = [&](const QString& title) {
        return GroupTitleBottom(style, font, title, captionTop) <= captionTop;
    };
    return valuesFit && captionsFit && titleFits(QStringLiteral("角色属性")) &&
           titleFits(QStringLiteral("特技"));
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
