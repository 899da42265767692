// A window that takes the keyboard focus and prints what it receives, one line each:
//   "ready"          once it is shown and active
//   "key <keys>"     every key press with modifiers, as Qt names it ("Ctrl+V", "Shift+Ins")
//   "text <text>"    its whole text after every change (line breaks as \n)
// Usage: paste_target [window-class [busy-ms]]; the class (on Wayland the app id) lets a test
// pose as a terminal or as an ignored application, and
// busy-ms makes it a busy application: it gets to each key press that long late.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Editor : public QPlainTextEdit {
  public:
    explicit Editor(int busyMs) : busyMs_(busyMs) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool modifierOnly = key == Qt::Key_Control || key == Qt::Key_Shift ||
                                  key == Qt::Key_Alt || key == Qt::Key_Meta;
        if (!modifierOnly && event->modifiers() != Qt::NoModifier) {
            // Busy with something else: the keys wait in the queue meanwhile.
            QThread::msleep(static_cast<unsigned long>(busyMs_));
            say("key " + QKeySequence(event->keyCombination()).toString());
        }
        QPlainTextEdit::keyPressEvent(event);
    }

  private:
    int busyMs_;
};

} // namespace

int main(int argc, char** argv) {
    const QString windowClass = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "PasteTarget";
    const int busyMs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    // The X11 window class: the instance name from RESOURCE_NAME, the class from the
    // application name.
    qputenv("RESOURCE_NAME", windowClass.toLower().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(windowClass);
    // On Wayland the class is the window's app id.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        QGuiApplication::setDesktopFileName(windowClass);

    Editor editor(busyMs);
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
