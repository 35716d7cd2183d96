// The window under the locale it is started in; CTest runs it under LANG=C
// and under zh_CN.UTF-8. Saves whose names hold Chinese and spaces open and
// save into the right files, the texts are shown as written, and the error
// boxes name such paths as they are spelt, with the cause in the words the C
// library has for the user's language.

#include "GuiHarness.h"
#include "SystemCause.h"
#include "Utf8Path.h"

#include <QFontDatabase>
#include <QFontInfo>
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
                 qPrintable(QStringLiteral("the locale %1 is not installed; make deps-locale generates it")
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

        TestSeam::ClearRecords();
        const std::string nowhere = Native(folder + "/没有的 文件夹/另存.data");
        h->SaveAs(nowhere);
        QCOMPARE(Harness::Notices(),
                 QStringList{QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(Q(nowhere), NoSuchFileCause(fixture::SystemCause::PathNotFound))});
        QVERIFY(!fs::exists(U8(nowhere)));
        QCOMPARE(NamesIn(U8(folder)), QStringList{});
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
