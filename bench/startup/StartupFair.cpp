// The fair baseline for the editor's start-up: the editor's window built the
// plain way with Qt's own widgets and nothing else. The same widget classes
// in the same number, places and texts, the same menu, WenQuanYi Micro Hei
// at 11 pixels, the default style (Fusion on Linux) and Qt's own
// texts in Chinese, which the editor loads too (on Windows from the
// program's resources, as the editor); no icon, no handlers, no save
// state. Started and ended the same way as the editor.

#include "BuildInfo.h"
#include "FirstPaint.h"
#include "Tables.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTranslator>

namespace {

void LabeledEdit(QWidget* parent, const char* caption, QRect bounds, int labelWidth) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(bounds);
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setGeometry(bounds.x(), bounds.y() - 3 - 13, labelWidth, 13);
}

void SkillChooser(QWidget* parent, QRect bounds) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    for (std::string_view skill : valdrune::SkillTable) {
        combo->addItem(QString::fromUtf8(skill.data(), static_cast<qsizetype>(skill.size())));
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(QStringLiteral("未选"));
    combo->setGeometry(bounds);
}

QGroupBox* GroupBox(QWidget* parent, const char* title, QRect bounds) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setGeometry(bounds);
    return box;
}

void Button(QWidget* parent, QRect bounds) {
    auto* button = new QPushButton(QStringLiteral("改"), parent);
    button->setGeometry(bounds);
    button->setEnabled(false);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
#ifdef Q_OS_WIN
    const QString translations = QStringLiteral(":/valdrune/translations");
#else
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    QTranslator translator;
    if (!translator.load(QStringLiteral("qtbase_zh_CN"), translations)) {
        qWarning("Qt's Chinese texts (qtbase_zh_CN.qm) are not in %s", qPrintable(translations));
        return 1;
    }
    QCoreApplication::installTranslator(&translator);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral(VALDRUNE_DISPLAY_NAME));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    window.setFont(font);

    QMenuBar* menu = window.menuBar();
    QMenu* open = menu->addMenu(QStringLiteral("打开"));
    open->addAction(QStringLiteral("打开存档"));
    open->addAction(QStringLiteral("另存为存档"));
    menu->addAction(QStringLiteral("关于"));

    auto* client = new QWidget(&window);
    window.setCentralWidget(client);

    QGroupBox* attributes = GroupBox(client, "角色属性", {0, 0, 289, 137});
    LabeledEdit(attributes, "姓名", {8, 32, 65, 21}, 24);
    LabeledEdit(attributes, "职业", {80, 32, 65, 21}, 24);
    LabeledEdit(attributes, "经验", {152, 32, 65, 21}, 24);
    LabeledEdit(attributes, "行动", {8, 72, 65, 21}, 24);
    LabeledEdit(attributes, "等级", {80, 72, 65, 21}, 24);
    LabeledEdit(attributes, "生命", {152, 72, 65, 21}, 24);
    LabeledEdit(attributes, "  力", {8, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  魔", {40, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  技", {72, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  速", {104, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  守", {136, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  抗", {168, 112, 25, 21}, 18);
    LabeledEdit(attributes, "  运", {200, 112, 25, 21}, 18);
    Button(attributes, {238, 80, 35, 33});

    // The slot selector: an edit with its up and down buttons inside.
    auto* slot = new QLineEdit(QStringLiteral("0"), client);
    slot->setGeometry(232, 32, 41, 22);
    slot->setTextMargins(0, 0, 15, 0);
    auto* up = new QToolButton(slot);
    up->setArrowType(Qt::UpArrow);
    up->setGeometry(25, 1, 15, 10);
    auto* down = new QToolButton(slot);
    down->setArrowType(Qt::DownArrow);
    down->setGeometry(25, 11, 15, 10);

    QGroupBox* skills = GroupBox(client, "特技", {0, 144, 289, 97});
    LabeledEdit(skills, "特技一", {8, 32, 57, 21}, 36);
    LabeledEdit(skills, "特技二", {72, 32, 57, 21}, 36);
    LabeledEdit(skills, "特技三", {136, 32, 57, 21}, 36);
    LabeledEdit(skills, "特技四", {200, 32, 57, 21}, 36);
    SkillChooser(skills, {8, 68, 64, 21});
    SkillChooser(skills, {72, 68, 64, 21});
    SkillChooser(skills, {136, 68, 64, 21});
    SkillChooser(skills, {200, 68, 64, 21});
    Button(skills, {257, 8, 25, 25});

    window.move(205, 107);
    window.resize(290, menu->sizeHint().height() + 246);
    window.show();
    new valdrune::bench::ReportFirstPaint(window);
    return QApplication::exec();
}
