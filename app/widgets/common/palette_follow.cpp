#include "widgets/common/palette_follow.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

#include <array>
#include <exception>
#include <utility>

#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"

namespace quvo::app {

namespace {

using Colours = std::array<QRgb, 12>;

// The colours a theme sets, of the application and of the widget: a change that keeps them all is
// not a theme switch.
Colours themeColours(const QWidget* widget) {
  Colours out{};
  std::size_t i = 0;
  for (const QPalette& palette : {QApplication::palette(), widget->palette()}) {
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Button,
                                     QPalette::Highlight, QPalette::Mid}) {
      out[i++] = palette.color(role).rgba();
    }
  }
  return out;
}

// Follows the theme in force, and the widget's own palette: a widget whose style sheet fixes all
// its colours gets no palette change of its own when the theme switches, and a widget moved into a
// window of another palette gets no theme change.
class PaletteFollower : public QObject {
 public:
  PaletteFollower(QWidget* widget, std::function<void()> restyle)
      : QObject(widget), widget_(widget), restyle_(std::move(restyle)) {
    widget->installEventFilter(this);
    // Made again once the whole window shows the new theme, not in the middle of the switch.
    theme_ = AppState::theme().listen([this](const std::optional<Theme>&) { schedule(); }, false);
  }
  ~PaletteFollower() override { theme_->cancel(); }

  void run() {
    pending_ = false;
    running_ = true;
    // A failure leaves the old colours; it never reaches the event loop.
    try {
      restyle_();
    } catch (const std::exception& e) {
      consolePrint(QString("Failed to follow the theme: ") + e.what());
    }
    running_ = false;
    seen_ = themeColours(widget_);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::PaletteChange && !running_) schedule();
    return false;
  }

 private:
  void schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this, [this] {
          if (themeColours(widget_) != seen_) run();
          pending_ = false;
        },
        Qt::QueuedConnection);
  }

  QWidget* widget_;
  std::function<void()> restyle_;
  StateListenerPtr<Theme> theme_;
  Colours seen_{};
  bool running_ = false;
  bool pending_ = false;
};

}  // namespace

void followPalette(QWidget* widget, std::function<void()> restyle) {
  if (widget == nullptr || !restyle) return;
  (new PaletteFollower(widget, std::move(restyle)))->run();
}

void followStyleSheet(QWidget* widget, std::function<QString()> sheet) {
  if (widget == nullptr || !sheet) return;
  followPalette(widget, [widget, sheet = std::move(sheet)] { widget->setStyleSheet(sheet()); });
}

void followErrorText(QWidget* widget) {
  followStyleSheet(widget, [] { return QStringLiteral("color: %1;").arg(errorColor(QApplication::palette()).name()); });
}

void followWarningText(QWidget* widget) {
  followStyleSheet(widget, [] { return QStringLiteral("color: %1;").arg(warningColor(QApplication::palette()).name()); });
}

void followSecondaryNote(QLabel* label) {
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  label->setFont(small);
  followPalette(label, [label] {
    const QWidget* under = label->parentWidget() != nullptr ? label->parentWidget() : label;
    const QColor ink = readableVariant(KeyboardTheme::current().secondary, {under->palette().color(under->backgroundRole())});
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
  });
}

void followErrorFill(QWidget* button) {
  followStyleSheet(button, [] {
    const QColor error = errorColor(QApplication::palette());
    return filledButtonSheet(error, textOn(error));
  });
}

QString filledButtonSheet(const QColor& fill, const QColor& text, const QString& extra) {
  const QColor edge = fill.darker(120);
  return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 3px; "
                        "padding: 3px 8px; %4 } QPushButton:pressed { background: %3; }")
      .arg(fill.name(), text.name(), edge.name(), extra);
}

}  // namespace quvo::app
