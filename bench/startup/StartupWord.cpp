// The least a Qt window that shows Chinese costs: the bare main window with
// one word of the editor's menu in a label, in WenQuanYi Micro Hei at 11
// pixels with the font's own hints, the font the editor chooses on the
// development machine and under wine. What it pays beyond the bare window is
// what any text costs: the font database's first fill, the font and the
// first drawing of its glyphs. Started and ended the same way as the editor.

#include "FirstPaint.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("打开存档")));
    window.show();
    new valdrune::bench::ReportFirstPaint(window);
    return QApplication::exec();
}
