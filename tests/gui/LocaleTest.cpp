// The window under the locale it is started in; CTest runs it under LANG=C
// and under zh_CN.UTF-8. Saves whose names hold Chinese and spaces open and
// save into the right files, the texts are shown as written, and the error
// boxes name such paths as they are spelt, with the cause in the words the C
// library has for the user's language.

#include "GuiHarness.h"
#include "Startup.h"
#include "SystemCause.h"
#include "Utf8Path.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <clocale>
#include <filesystem>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

namespace fs = std::filesystem;

fs::path U8(const std::string& path) {
    return PathFromUtf8(path);
}

#ifndef Q_OS_WIN
// The message language the program runs in: LC_ALL, LC_MESSAGES or LANG as
// the C library takes them.
QByteArray MessagesLocale() {
    return QByteArray(std::setlocale(LC_MESSAGES, nullptr));
}
#endif

// The cause a user of this machine reads for a missing file or folder
// (`windowsCause` on Windows, whose system words them differently): the C
// library says it in Chinese under a Chinese locale when its Chinese messages
// are installed (Debian's libc-l10n), in English otherwise; Windows in the
// language of the user's interface.
QString
NoSuchFileCause([[maybe_unused]] fixture::SystemCause windowsCause = fixture::SystemCause::FileNotFound) {
#ifdef Q_OS_WIN
    return QString::fromStdString(fixture::CauseText(windowsCause));
#else
    const bool chinese = MessagesLocale().startsWith("zh_CN");
    if (chinese && QFileInfo::exists(QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"))) {
        return QStringLiteral("没有那个文件或目录");
    }
    return QStringLiteral("No such file or directory");
#endif
}

QString CannotOpenHere(const std::string& path) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(Q(path), NoSuchFileCause());
}

// The names in `folder` as the file system holds them: raw bytes on Linux,
// which are the UTF-8 of the names, UTF-16 on Windows.
QStringList NamesIn(const fs::path& folder) {
    QStringList names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::u8string bytes = entry.path().filename().u8string();
        names << QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
    }
    names.sort();
    return names;
}

// The texts of `dialog` a player reads: its title, its labels, the texts and
// tooltips of its buttons, its menus' items and its list's column heads.
QStringList DialogTexts(const QFileDialog& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        texts << button->text() << button->toolTip();
    }
    for (const QAction* action : dialog.findChildren<QAction*>()) {
        texts << action->text();
    }
    for (const QTreeView* view : dialog.findChildren<QTreeView*>()) {
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            texts << view->model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The texts among `texts` that hold a Latin letter, once the keyboard
// shortcuts ("(&O)", "\tCtrl+C") are taken off: Qt's texts left in English.
QStringList LatinTexts(const QStringList& texts) {
    static const QRegularExpression shortcut(QStringLiteral(R"(\(&\w\)|\t.*$|&)"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList latinTexts;
    for (const QString& text : texts) {
        if (QString(text).remove(shortcut).contains(latin)) {
            latinTexts << text;
        }
    }
    return latinTexts;
}

// The items of the context menu that a right click on `widget` opens; the
// menu is closed again.
QStringList ContextMenuItems(QWidget* widget) {
    QStringList items;
    bool shown = false;
    // A line edit's menu pops up and returns at once; another runs its own
    // loop until it is closed. Either way it is read once it shows.
    const auto readMenu = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return false;
        }
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                items << action->text();
            }
        }
        menu->close();
        shown = true;
        return true;
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (readMenu()) {
            poll.stop();
        }
    });
    poll.start(10);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return QTest::qWaitFor([&] { return shown; }, 5000) ? items : QStringList();
}

} // namespace

class LocaleTest : public WindowTest {
    Q_OBJECT

private:
    std::string folder;
    std::error_code folderError;

    // Wine keeps a Windows file name on the build machine's disk in the
    // encoding of wine's own locale; under the plain C locale it has none
    // for a Chinese name. Windows itself stores every name.
    bool WineCannotStoreTheChineseFolder() const {
#ifdef Q_OS_WIN
        return static_cast<bool>(folderError);
#else
        return false;
#endif
    }

private slots:
    // As the program starts: Qt's own texts in Chinese, whatever the locale.
    void initTestCase() {
        ui::SetUpApplication();
    }

    void init() {
        StartWindow();
        folder = h->dir.file("我的 存档");
        fs::create_directory(U8(folder), folderError);
#ifndef Q_OS_WIN
        QVERIFY2(!folderError, folderError.message().c_str());
#endif
    }

    // Without the locale the C library would fall back to "C" and this run
    // would test nothing new.
    void runsInTheLocaleItWasGiven() {
        const QByteArray asked = qgetenv("LC_ALL");
        QVERIFY2(!asked.isEmpty(), "CTest sets LC_ALL");
#ifdef Q_OS_WIN
        // Under wine the locale chooses the Windows locale, and with it the
        // code page in which a program that takes paths as char strings
        // would read them: 936 (GBK) for Chinese.
        QCOMPARE(GetACP() == 936, asked.startsWith("zh_CN"));
#else
        QVERIFY2(MessagesLocale() == asked,
                 qPrintable(QStringLiteral("the locale %1 is not installed; make deps-test generates it")
                                .arg(QString::fromLatin1(asked))));
#endif
    }

    void openAndSaveAsUnderChineseNames() {
        if (WineCannotStoreTheChineseFolder()) {
            QSKIP("wine cannot store a Chinese file name under the C locale");
        }
        const std::string source = Native(folder + "/存档 一.data");
        const std::string target = Native(folder + "/另存 二.data");
        fixture::WriteFile(U8(source), h->original);

        h->OpenPath(source);
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(SavePath, source);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));

        // A skill chosen by its Chinese name is matched under every locale.
        Choose(h->form->ComboBox1, QStringLiteral("行云流水"));
        h->Click(h->form->Button2);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        h->SaveAs(target);
        QCOMPARE(Harness::Notices().size(), 1);

        QCOMPARE(NamesIn(U8(folder)), (QStringList{"另存 二.data", "存档 一.data"}));
        Bytes expected = h->original;
        expected[395] = 3;
        QCOMPARE(fixture::ReadFile(U8(target)), expected);
        QCOMPARE(fixture::ReadFile(U8(source)), h->original);
        QCOMPARE(SavePath, source);

        // The view reads the opened file again, under its Chinese name.
        h->ClickUp();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(1)));
    }

    void errorTextsNameTheChinesePath() {
        if (WineCannotStoreTheChineseFolder()) {
            QSKIP("wine cannot store a Chinese file name under the C locale");
        }
        const std::string missing = Native(folder + "/不存在 三.data");
        h->OpenPath(missing);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpenHere(missing)});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);

        h->Open();
        TestSeam::ClearRecords();
        const std::string nowhere = Native(folder + "/没有的 文件夹/另存.data");
        h->SaveAs(nowhere);
        QCOMPARE(Harness::Notices(),
                 QStringList{QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(Q(nowhere), NoSuchFileCause(fixture::SystemCause::PathNotFound))});
        QVERIFY(!fs::exists(U8(nowhere)));
        QCOMPARE(NamesIn(U8(folder)), QStringList{});
    }

    void qtButtonsOfTheBoxesAreChinese() {
        for (const auto& box :
             {ui::CreateMessageBox(SaveToSeeIt), ui::CreateErrorBox(CannotOpen("x.data"))}) {
            QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        }
    }

    // Qt's own file dialog, which the window shows where the system has none
    // of its own, set up as Open and Save As set it up.
    void fileDialogsAreChinese_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("title");
        QTest::newRow("open") << false << QStringLiteral("打开(&O)") << QStringLiteral("打开");
        QTest::newRow("save") << true << QStringLiteral("保存(&S)") << QStringLiteral("另存为");
    }
    void fileDialogsAreChinese() {
        QFETCH(bool, saving);
        QFETCH(QString, accept);
        QFETCH(QString, title);
        h->Open();
        std::unique_ptr<ui::TFileDialog> component;
        if (saving) {
            component = std::make_unique<ui::TSaveDialog>(h->form.get());
            component->SetFilter(QStringLiteral("*.data|*.data"));
        } else {
            component = std::make_unique<ui::TOpenDialog>(h->form.get());
            component->SetFilter(QStringLiteral("存档(*.data)|*.data"));
        }
        component->SetInitialDir(Q(h->dir.path().string()));
        QFileDialog dialog(h->form.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        component->Configure(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), title);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QStringList buttonTexts;
        for (const QAbstractButton* button : buttons->buttons()) {
            buttonTexts << button->text();
        }
        QCOMPARE(buttonTexts, (QStringList{accept, QStringLiteral("取消")}));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(),
                 QStringLiteral("查找范围："));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(),
                 QStringLiteral("文件名称(&N)："));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(),
                 QStringLiteral("文件类型："));
        const QStringList texts = DialogTexts(dialog);
        QVERIFY2(texts.size() > 20, qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(LatinTexts(texts), QStringList());
    }

    // The menu a right click opens on each kind of field of the window.
    void contextMenusOfTheFieldsAreChinese_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("labelled edit") << QStringLiteral("LabeledEdit1");
        QTest::newRow("slot selector") << QStringLiteral("SpinEdit1");
        QTest::newRow("skill chooser") << QStringLiteral("ComboBox1");
    }
    void contextMenusOfTheFieldsAreChinese() {
        QFETCH(QString, field);
        auto* widget = h->form->findChild<QWidget*>(field);
        QVERIFY(widget != nullptr);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            widget = combo->lineEdit();
        }
        widget->setFocus(Qt::MouseFocusReason);
        const QStringList items = ContextMenuItems(widget);
        QVERIFY2(items.size() >= 6, qPrintable(items.join(QLatin1Char('|'))));
        for (const QString& item : {QStringLiteral("撤消(&U)"), QStringLiteral("复制(&C)"),
                                    QStringLiteral("粘贴(&P)"), QStringLiteral("全选")}) {
            QVERIFY2(std::any_of(
                         items.begin(), items.end(),
                         [&](const QString& text) { return text.section(QLatin1Char('\t'), 0, 0) == item; }),
                     qPrintable(item + QStringLiteral(" is not in ") + items.join(QLatin1Char('|'))));
        }
        QCOMPARE(LatinTexts(items), QStringList());
    }

    void textsShowAsWritten() {
        QCOMPARE(h->form->windowTitle(), QStringLiteral("Valdrune存档修改器"));
        QCOMPARE(h->form->GroupBox1->title(), QStringLiteral("角色属性"));
        QCOMPARE(h->form->LabeledEdit14->EditLabel()->text(), QStringLiteral("特技一"));
        QCOMPARE(h->form->N1->title(), QStringLiteral("打开"));
        QCOMPARE(h->form->ComboBox4->currentText(), QStringLiteral("未选"));
        QCOMPARE(h->form->ComboBox4->itemText(3), QStringLiteral("行云流水"));
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{QStringLiteral("请先打开存档")});
        TestSeam::ClearRecords();
        h->form->N3->trigger();
        QVERIFY(Harness::Notices().value(0).startsWith(QStringLiteral("Valdrune存档修改器 ")));

        // The locale does not take the Chinese glyphs from the window's font.
        const QFont font = h->form->font();
        if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(QFontInfo(font).family())) {
            QSKIP("no font with Chinese glyphs is installed");
        }
        const QFontMetrics metrics(font);
        for (QChar c : QStringLiteral("存档修改器角色属性特技未选打开关于")) {
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        }
    }
};

QTEST_MAIN(LocaleTest)
#include "LocaleTest.moc"
