#include "screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

const QScreen* screenOf(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The window with the frame the window system puts round it: the frame is
// known only once the window is made for the screen, and then its edges
// must stay on the screen too.
void keepFramedOnScreen(QWidget* window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRect client = window->geometry();
    const QRect framed = window->frameGeometry();
    const QRect moved = keptOnScreen(framed, screen->availableGeometry());
    if (moved != framed)
        window->setGeometry(client.translated(moved.topLeft() - framed.topLeft()));
}

// Looks again when the window is first shown, with its frame.
class FrameCheck : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            keepFramedOnScreen(static_cast<QWidget*>(watched));
            deleteLater();
        }
        return false;
    }
};

} // namespace

QRect keptOnScreen(QRect wanted, const QRect& available) {
    if (wanted.right() > available.right())
        wanted.moveRight(available.right());
    if (wanted.bottom() > available.bottom())
        wanted.moveBottom(available.bottom());
    if (wanted.left() < available.left())
        wanted.moveLeft(available.left());
    if (wanted.top() < available.top())
        wanted.moveTop(available.top());
    return wanted;
}

void placeOnScreen(QWidget* window, const QRect& wanted) {
    const QScreen* screen = screenOf(window);
    window->setGeometry(screen ? keptOnScreen(wanted, screen->availableGeometry()) : wanted);
    window->installEventFilter(new FrameCheck(window));
}
