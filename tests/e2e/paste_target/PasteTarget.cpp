// A window that takes the keyboard focus and prints what it receives, one line each:
//   "ready"          once it is shown and active
//   "key <keys>"     every key press with modifiers, as Qt names it ("Ctrl+V", "Shift+Ins")
//   "text <text>"    its whole text after every change (line breaks as \n)
// Usage: paste_target [window-class]; the class lets a test pose as a terminal.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Editor : public QPlainTextEdit {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift ||
                                  key == Qt::Key_Alt || key == Qt::Key_Meta;
        if (!modifierOnly && event->modifiers() != Qt::NoModifier) {
            say("key " + QKeySequence(event->keyCombination()).toString());
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char** argv) {
    const QString windowClass = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "PasteTarget";
    // The X11 window class: the instance name from RESOURCE_NAME, the class from the
    // application name.
    qputenv("RESOURCE_NAME", windowClass.toLower().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(windowClass);

    Editor editor;
    QObject::connect(&editor, &QPlainTextEdit::textChanged,
                     [&] { say("text " + editor.toPlainText().replace('\n', "\\n")); });
    editor.resize(400, 200);
    editor.show();
    editor.activateWindow();
    auto* ready = new QTimer(&editor);
    QObject::connect(ready, &QTimer::timeout, [&, ready] {
        if (editor.isActiveWindow() && editor.hasFocus()) {
            say("ready");
            ready->stop();
        } else {
            editor.activateWindow();
        }
    });
    ready->start(50);
    return app.exec();
}
