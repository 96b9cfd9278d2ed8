/*
 * Puts short messages and dialogs over the application window, and writes bytes to a file the user
 * picks. One snack bar is kept at a time, behind a guarded pointer that show replaces and current
 * reads. Dialogs are bounded by the main window that AppState::navigator gives, or else by the
 * window of their parent, or else by the screen. DialogBase installs that bound on itself, and
 * showTextFieldDialog builds on it with the input filters wrapped in a validator. FileSave asks
 * for the path first, and an empty answer ends the save there.
 */
#include "widgets/common/popups.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

#include <stdexcept>

#include "base/console.h"
#include "widgets/common/dialog_fit.h"
#include "utilitys/state/app_state.h"
#include "l10n/app_l10n.h"
#include "themes_apply.h"

namespace quvo::app {

// ---- Snack bar -----------------------------------------------------------------------------------

namespace {
// The label belongs to its window and may be deleted by its timer or together with that window.
// QPointer then turns null by itself, so show and current never reach a dead label.
QPointer<QLabel>& snack() {
  static QPointer<QLabel> label;
  return label;
}
}  // namespace

void SnackBar::show(const QString& text, int ms, Look look) {
  QWidget* window = AppState::navigator();
  if (window == nullptr) window = QApplication::activeWindow();
  // With no window nothing is shown, and a message already up stays until its own time ends.
  if (window == nullptr) return;
  // The timer below is bound to its label, so deleting the old label also drops its timeout and an
  // earlier message cannot cut this one short. Deleting null does nothing.
  delete snack().data();
  auto* label = new QLabel(text, window);
  label->setObjectName("SnackBar");
  QColor background(0x32, 0x32, 0x32), ink(Qt::white);
  if (look == Look::error) {
    background = errorColor(window->palette());
    ink = textOn(background);
  }
  label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 12px 16px; border-radius: 4px; }")
                           .arg(background.name(), ink.name()));
  // No layout holds the label, so it takes its size here, after the style sheet has set the
  // padding and before the position is worked out from it. In an 800 by 600 window a label of 200
  // by 40 lands at (300, 536).
  label->adjustSize();
  label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
  label->show();
  label->raise();
  snack() = label;
  QTimer::singleShot(ms, label, [label] { label->deleteLater(); });
}

std::optional<QString> SnackBar::current() {
  if (snack().isNull()) return std::nullopt;
  return snack()->text();
}

// ---- Dialogs -------------------------------------------------------------------------------------

namespace {
constexpr int kDialogMargin = 16;

// May return null, or `context` itself when that is the navigator, so callers test for both before
// they measure or centre against the result.
QWidget* mainWindowOf(QWidget* context) {
  QWidget* window = AppState::navigator();
  if (window == nullptr && context != nullptr && context->parentWidget() != nullptr) {
    window = context->parentWidget()->window();
  }
  return window;
}
}  // namespace

QSize dialogRoom(QWidget* context) {
  QWidget* window = mainWindowOf(context);
  QSize room;
  if (window != nullptr && window != context) {
    room = window->size();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    room = screen->availableGeometry().size();
  } else {
    room = QSize(1024, 700);
  }
  // Takes the margin off both sides, then applies a floor to each dimension: 1024 by 700 gives 992
  // by 668, while a window of 180 by 600 gives 200 by 568.
  return (room - QSize(2 * kDialogMargin, 2 * kDialogMargin)).expandedTo(QSize(200, 150));
}

namespace {
// Bounds its dialog to the main window's room each time it is shown.
class KeepInWindow : public QObject {
 public:
  using QObject::QObject;
  // Measures at every showing, since the main window may have changed size in between. It only
  // shrinks, and returns false so that the dialog still handles the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = static_cast<QWidget*>(watched);
      const QSize room = dialogRoom(dialog);
      if (dialog->width() > room.width() || dialog->height() > room.height()) {
        dialog->resize(dialog->size().boundedTo(room));
      }
    }
    return false;
  }
};
}  // namespace

// The filter is a child of the dialog and is deleted with it.
void keepDialogInWindow(QWidget* dialog) { dialog->installEventFilter(new KeepInWindow(dialog)); }

void fitDialogToWindow(QWidget* dialog, QSize content) {
  const QSize room = dialogRoom(dialog);
  if (!content.isValid()) content = dialog->sizeHint();
  // The room is applied last and so wins over the minimum hint: content 300 wide with a minimum
  // hint of 700 in a room of 600 comes out 600 wide.
  const QSize size = content.expandedTo(dialog->minimumSizeHint()).boundedTo(room);
  dialog->resize(size);
  if (QWidget* window = mainWindowOf(dialog); window != nullptr && window != dialog) {
    const QPoint centre = window->mapToGlobal(window->rect().center());
    dialog->move(centre - QPoint(size.width() / 2, size.height() / 2));
  }
}

DialogBase::DialogBase(QWidget* parent) : DialogBase(parent, Qt::Popup) {}

DialogBase::DialogBase(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // A popup closes on a click outside it, and closing a dialog rejects it.
  setModal(true);
  // A raised surface of its own with an outline, so it never reads as part of the page under it.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::AlternateBase);
  keepDialogInWindow(this);
}

void DialogBase::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  // A one pixel pen draws the right and bottom sides just past the rectangle's size, so it is
  // reduced by one to keep them inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The hold covers rejection only: accept() does not pass through here and still closes a held
// dialog.
void DialogBase::reject() {
  if (held_) {
    show();  // a popup has already hidden itself on the click outside
    return;
  }
  QDialog::reject();
}

namespace {
// The filters as the field's validator: a refused edit is undone by the field itself, which puts
// the caret and the selection back where they were.
class FilterChain : public QValidator {
 public:
  FilterChain(std::vector<InputFilter> filters, QObject* parent) : QValidator(parent), filters_(std::move(filters)) {}
  // Each filter sees the whole text after the edit, and the first refusal ends the check.
  // Intermediate is never answered, so a filter must accept every partial text on the way to a
  // good one: one that demands two digits would refuse the first digit typed.
  State validate(QString& input, int&) const override {
    for (const InputFilter& accepts : filters_) {
      if (!accepts(input)) return Invalid;
    }
    return Acceptable;
  }

 private:
  std::vector<InputFilter> filters_;
};
}  // namespace

void applyInputFilters(QLineEdit* field, std::vector<InputFilter> filters) {
  if (filters.empty()) return;
  // A field does not own its validator, so the field is made its parent.
  field->setValidator(new FilterChain(std::move(filters), field));
}

std::optional<QString> showTextFieldDialog(QWidget* context, const QString& title, const QString& text,
                                           const std::vector<InputFilter>& filters) {
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  DialogBase dialog(context);
  dialog.setObjectName("TextFieldDialog");
  auto* layout = new QVBoxLayout(&dialog);
  auto* heading = new QLabel(title, &dialog);
  heading->setObjectName("title");
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  heading->setFont(bold);
  layout->addWidget(heading);
  auto* field = new QLineEdit(text, &dialog);
  field->setObjectName("field");
  layout->addWidget(field);
  // Set after the field has its starting text, so the filters judge the edits that follow.
  applyInputFilters(field, filters);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* cancel = buttons->addButton(texts.cancel(), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancel");
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("ok");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return field->text();
}

// ---- Saving a file -------------------------------------------------------------------------------

std::function<QString(QWidget*, const QString&, const QString&)> FileSave::choosePath =
    [](QWidget* context, const QString& title, const QString& suggested) {
      return QFileDialog::getSaveFileName(context, title, suggested);
    };

void FileSave::save(const QString& name, const QByteArray& bytes, QWidget* context) {
  const QString path = choosePath(context, "Save File:", name);
  if (path.isEmpty()) return;
  consolePrint("File saved: " + path);
  write(path, bytes);
}

void FileSave::write(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // The order matters: commit is reached only once all bytes are written, and it is what puts the
  // new content in place of the old file. Leaving before it discards the temporary data.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
  }
}

}  // namespace quvo::app
