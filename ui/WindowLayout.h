#pragma once

// The window's controls in one table: what each is, where it lies and what it
// says. The window is built from it, the font is chosen by measuring its texts
// in its places, and the window's tests check the built window against it.

#include "RecordLayout.h"

#include <QRect>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace valdrune::ui {

enum class ControlKind {
    GroupBox,     // a frame with a title
    LabeledEdit,  // a line edit with its caption in a label above it
    SpinEdit,     // the slot selector
    Button,       // a push button
    SkillChooser, // an editable combo box over SkillTable
};

struct ControlLayout {
    std::string_view name; // the object's name, which the window's member bears too
    ControlKind kind;
    std::string_view parent; // ClientAreaName or the group box it lies in
    QRect bounds;            // left, top, width, height in pixels in the parent's client area
    // The group box's title, a labelled edit's caption, the button's text or
    // the chooser's text, in UTF-8; empty where `field` gives the caption.
    std::string_view text;
    std::optional<Field> field; // the field whose label captions a labelled edit
    int labelWidth;             // a labelled edit's least label width
    // The name a screen reader says, for controls without a caption.
    std::string_view accessibleName;
    // The widest text the control shows, which must fit in it whole.
    std::string_view widest;
};

// The least height of a labelled edit's label.
inline constexpr int LabelHeight = 13;

// The height of each item in a skill chooser's drop-down list.
inline constexpr int ChooserItemHeight = 13;

// The parent of the controls that lie on the window itself.
inline constexpr std::string_view ClientAreaName = "ClientArea";

constexpr ControlLayout GroupBoxRow(std::string_view name, QRect bounds, std::string_view title) {
    return {name, ControlKind::GroupBox, ClientAreaName, bounds, title, std::nullopt, 0, {}, {}};
}

constexpr ControlLayout LabeledEditRow(std::string_view name, std::string_view parent, QRect bounds,
                                       std::string_view caption, int labelWidth,
                                       std::string_view widest = {}) {
    return {name, ControlKind::LabeledEdit, parent, bounds, caption, std::nullopt, labelWidth, {}, widest};
}

// A labelled edit captioned with its field's label.
constexpr ControlLayout LabeledEditRow(std::string_view name, std::string_view parent, QRect bounds,
                                       Field field, int labelWidth, std::string_view widest = {}) {
    return {name, ControlKind::LabeledEdit, parent, bounds, {}, field, labelWidth, {}, widest};
}

constexpr ControlLayout SpinEditRow(std::string_view name, std::string_view parent, QRect bounds,
                                    std::string_view accessibleName, std::string_view widest) {
    return {name, ControlKind::SpinEdit, parent, bounds, {}, std::nullopt, 0, accessibleName, widest};
}

constexpr ControlLayout ButtonRow(std::string_view name, std::string_view parent, QRect bounds,
                                  std::string_view text, std::string_view accessibleName) {
    return {name, ControlKind::Button, parent, bounds, text, std::nullopt, 0, accessibleName, {}};
}

// A chooser shows its text until a skill is chosen, and that text must fit.
constexpr ControlLayout SkillChooserRow(std::string_view name, std::string_view parent, QRect bounds,
                                        std::string_view text, std::string_view accessibleName) {
    return {name, ControlKind::SkillChooser, parent, bounds, text, std::nullopt, 0, accessibleName, text};
}

// Every control, each parent before its children, in the order they are
// created, which is also the order the Tab key visits them in. This list is
// the one place a control is named: each entry is
//
//     CONTROL(RowConstructor, Name, the row's arguments after its name)
//
// and expands into its row of WindowLayout below, the member `Name` of
// TForm1 of the class its kind is built as (ControlWidget, Unit1.h), and that
// member's binding to the control built from the row; the window's tests list
// the members from it too. Comments in the list are block comments: a line
// comment would swallow the line's continuation.
#define VALDRUNE_WINDOW_CONTROLS(CONTROL)                                                                    \
    CONTROL(GroupBoxRow, GroupBox1, {0, 0, 289, 137}, "角色属性")                                            \
    CONTROL(LabeledEditRow, LabeledEdit1, "GroupBox1", {8, 32, 65, 21}, NameLabel, 24, "未登陆人物")         \
    CONTROL(LabeledEditRow, LabeledEdit2, "GroupBox1", {80, 32, 65, 21}, ClassLabel, 24, "不详")             \
    CONTROL(LabeledEditRow, LabeledEdit3, "GroupBox1", {152, 32, 65, 21}, "经验", 24)                        \
    CONTROL(LabeledEditRow, LabeledEdit4, "GroupBox1", {8, 72, 65, 21}, Field::Action, 24)                   \
    CONTROL(LabeledEditRow, LabeledEdit5, "GroupBox1", {80, 72, 65, 21}, Field::Level, 24)                   \
    CONTROL(LabeledEditRow, LabeledEdit6, "GroupBox1", {152, 72, 65, 21}, Field::LifeA, 24, "255|255")       \
    CONTROL(LabeledEditRow, LabeledEdit7, "GroupBox1", {8, 112, 25, 21}, Field::Strength, 18, "255")         \
    CONTROL(LabeledEditRow, LabeledEdit8, "GroupBox1", {40, 112, 25, 21}, Field::Magic, 18, "255")           \
    CONTROL(LabeledEditRow, LabeledEdit9, "GroupBox1", {72, 112, 25, 21}, Field::Technique, 18, "255")       \
    CONTROL(LabeledEditRow, LabeledEdit10, "GroupBox1", {104, 112, 25, 21}, Field::Speed, 18, "255")         \
    CONTROL(LabeledEditRow, LabeledEdit11, "GroupBox1", {136, 112, 25, 21}, Field::Defence, 18, "255")       \
    CONTROL(LabeledEditRow, LabeledEdit12, "GroupBox1", {168, 112, 25, 21}, Field::Resistance, 18, "255")    \
    CONTROL(LabeledEditRow, LabeledEdit13, "GroupBox1", {200, 112, 25, 21}, Field::Luck, 18, "255")          \
    CONTROL(ButtonRow, Button1, "GroupBox1", {238, 80, 35, 33}, "改", "改角色属性")                          \
    /* A child of the window that lies over the group box, right of 经验. */                               \
    CONTROL(SpinEditRow, SpinEdit1, ClientAreaName, {232, 32, 41, 22}, "槽位", "100")                        \
    CONTROL(GroupBoxRow, GroupBox2, {0, 144, 289, 97}, "特技")                                               \
    CONTROL(LabeledEditRow, LabeledEdit14, "GroupBox2", {8, 32, 57, 21}, Field::Skill1, 36, "行云流水")      \
    CONTROL(LabeledEditRow, LabeledEdit15, "GroupBox2", {72, 32, 57, 21}, Field::Skill2, 36, "行云流水")     \
    CONTROL(LabeledEditRow, LabeledEdit16, "GroupBox2", {136, 32, 57, 21}, Field::Skill3, 36, "行云流水")    \
    CONTROL(LabeledEditRow, LabeledEdit17, "GroupBox2", {200, 32, 57, 21}, Field::Skill4, 36, "行云流水")    \
    /* The choosers stand 64 pixels apart and are 65 wide: each overlaps the                                 \
       next by one pixel column, and the next, created later, draws over it. */                              \
    CONTROL(SkillChooserRow, ComboBox1, "GroupBox2", {8, 68, 65, 21}, "未选", "特技一选择")                  \
    CONTROL(SkillChooserRow, ComboBox2, "GroupBox2", {72, 68, 65, 21}, "未选", "特技二选择")                 \
    CONTROL(SkillChooserRow, ComboBox3, "GroupBox2", {136, 68, 65, 21}, "未选", "特技三选择")                \
    CONTROL(SkillChooserRow, ComboBox4, "GroupBox2", {200, 68, 65, 21}, "未选", "特技四选择")                \
    /* Right of 特技四, whose top right corner pixel it covers. */                                        \
    CONTROL(ButtonRow, Button2, "GroupBox2", {256, 8, 25, 25}, "改", "改特技")                               \
    /* The list ends here, so that an entry added last changes no other line. */

// Each entry's row, in the list's order.
#define VALDRUNE_CONTROL_ROW(Row, name, ...) Row(#name, __VA_ARGS__),
inline constexpr std::array WindowLayout{VALDRUNE_WINDOW_CONTROLS(VALDRUNE_CONTROL_ROW)};
#undef VALDRUNE_CONTROL_ROW

// Whether every control has a name of its own, a parent that is the client
// area or a group box listed before it, and a caption field with a row in
// Fields.
constexpr bool IsWellFormed(std::span<const ControlLayout> layout) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
        bool parentFound = layout[i].parent == ClientAreaName;
        for (std::size_t j = 0; j < i; ++j) {
            if (layout[j].name == layout[i].name) {
                return false;
            }
            parentFound = parentFound ||
                          (layout[j].name == layout[i].parent && layout[j].kind == ControlKind::GroupBox);
        }
        if (!parentFound) {
            return false;
        }
        if (layout[i].field) {
            FieldIndex(*layout[i].field); // does not compile for a field without a row
        }
    }
    return true;
}
static_assert(IsWellFormed(WindowLayout));

// Whether `row` is the box that shows `field`: the labelled edit the field
// captions.
constexpr bool IsBoxOf(const ControlLayout& row, Field field) {
    return row.kind == ControlKind::LabeledEdit && row.field == field;
}

// The name of the box that shows `field`, captioned by it in the layout; for
// the life pair the box of whichever value captions one. Empty for none.
constexpr std::string_view BoxOf(Field field) {
    const bool life = InfoOf(field).shown == Shown::LifePair;
    for (const ControlLayout& row : WindowLayout) {
        if (IsBoxOf(row, field) || (life && (IsBoxOf(row, LifeFields[0]) || IsBoxOf(row, LifeFields[1])))) {
            return row.name;
        }
    }
    return {};
}

// The name of the labelled edit captioned `caption`; empty for none.
constexpr std::string_view BoxCaptioned(std::string_view caption) {
    for (const ControlLayout& row : WindowLayout) {
        if (row.kind == ControlKind::LabeledEdit && row.text == caption) {
            return row.name;
        }
    }
    return {};
}

// The character's name and class go into the boxes captioned as the list's
// columns are headed.
inline constexpr std::string_view NameBox = BoxCaptioned(NameLabel);
inline constexpr std::string_view ClassBox = BoxCaptioned(ClassLabel);

// Every field the window reads it also shows, and the life pair is read in
// one pass.
static_assert([] {
    for (const FieldInfo& info : Fields) {
        const bool shown = info.shown == Shown::Character ? !NameBox.empty() && !ClassBox.empty()
                                                          : !BoxOf(info.field).empty();
        if (info.pass != WindowPass::None && !shown) {
            return false;
        }
    }
    return InfoOf(LifeFields[0]).pass == InfoOf(LifeFields[1]).pass;
}());

QString FromUtf8(std::string_view text);

// The control's text as the window shows it: its own, or its field's label.
// The one-letter attributes sit in narrow boxes, and their captions are
// indented by two spaces to stand over them.
QString ControlText(const ControlLayout& control);

} // namespace valdrune::ui
