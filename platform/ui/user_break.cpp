#include "platform/ui/user_break.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>

namespace plat::ui {

namespace {

// Takes every keyboard and mouse event while it is installed and notes a
// Ctrl+U key press. It refuses every window's close as well: a close
// handler may close the tables under the running operation.
class TInputHold : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        event->ignore();
        return true;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_U && (key->modifiers() & Qt::ControlModifier) != 0) pressed = true;
        return true;
      }
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        return true;
      default:
        return false;
    }
  }
  bool pressed = false;
};

}  // namespace

bool TakeUserBreakKey() {
  static bool busy = false;
  static QElapsedTimer since_last;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || busy || QThread::currentThread() != app->thread()) return false;
  if (since_last.isValid() && since_last.elapsed() < kUserBreakPollMs) return false;
  TInputHold hold;
  // Whatever the events do, the hold ends with the look.
  struct TLook {
    QCoreApplication* app;
    TInputHold* hold;
    TLook(QCoreApplication* a, TInputHold* h) : app(a), hold(h) {
      busy = true;
      app->installEventFilter(hold);
    }
    ~TLook() {
      app->removeEventFilter(hold);
      since_last.start();
      busy = false;
    }
  } look(app, &hold);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return hold.pressed;
}

}  // namespace plat::ui
