// A walk over every page of the demo keyboard and the settings page, as a user types: each
// editable field is clicked, a whole value is typed key by key with the event loop running
// between the keys, and the field must keep the focus after every key; on device pages the
// simulated device must receive the value (read from the reports written to it). In both themes.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "support/demo_app.h"
#include "support/sent_requests.h"
#include "shell/root_window.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/navigator.h"
#include "widgets/common/number_options.h"
#include "widgets/common/popups.h"
#include "widgets/configuration/screen_options/lcd_data_configuration.h"
#include "widgets/configuration/screen_options/screen_options.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  return process_events_until(condition, limit);
}

using Written = quvo::app::test::SentRequest;


bool contains(const Bytes& hay, const Bytes& needle, std::size_t at) {
  return at + needle.size() <= hay.size() && std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(at));
}

// True when some request written since `from` holds one of the needles at a place where the
// first request of the same (command, index) did not: the device took the value. Every request is
// looked at, not only the latest: a transfer in packets ends with a status read of the same
// command, and a loaded machine may run the whole transfer between two looks.
bool deviceReceived(hidsim::DeviceId device, std::size_t from, const std::vector<Bytes>& needles) {
  std::map<int, Bytes> first;  // per (command, index)
  std::map<int, int> count;
  const std::vector<Written> requests = quvo::app::test::sentRequests(device, from);
  for (const Written& w : requests) {
    if (w.payload.empty()) continue;
    const int key = w.cmd << 8 | w.index;
    if (count[key]++ == 0) first[key] = w.payload;
  }
  for (const Written& w : requests) {
    if (w.payload.empty()) continue;
    const int key = w.cmd << 8 | w.index;
    const Bytes& before = first[key];
    for (const Bytes& needle : needles) {
      for (std::size_t at = 0; at + needle.size() <= w.payload.size(); ++at) {
        if (!contains(w.payload, needle, at)) continue;
        if (count[key] == 1 || before.size() != w.payload.size() || !contains(before, needle, at)) return true;
      }
    }
  }
  return false;
}

Bytes littleEndian(std::int64_t value, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
  return out;
}

// A field to type into, with the text to type and what the device must receive.
struct Entry {
  QPointer<QWidget> field;
  QString text;
  std::vector<Bytes> needles;  // empty: nothing goes to a device (the settings page)
  QString name;
  QString shown = {};  // the text the field shows afterwards, when it is not the typed one
  // Confirmed with Enter once typed (a travel that moves another level waits for it).
  bool confirm = false;
};

QString describe(QWidget* w) {
  QStringList path;
  for (QWidget* p = w; p != nullptr && path.size() < 6; p = p->parentWidget()) {
    path.push_front(QString::fromLatin1(p->metaObject()->className()) +
                    (p->objectName().isEmpty() ? QString() : "#" + p->objectName()));
  }
  return path.join('/');
}

bool shown(QWidget* w) { return w->isVisibleTo(w->window()) && w->isEnabled() && w->isVisible(); }

// A value inside [min, max] of at least two digits whose every prefix the field takes.
std::int64_t valueFor(std::int64_t min, std::int64_t max, std::int64_t current) {
  for (std::int64_t candidate : {std::int64_t(37), std::int64_t(25), std::int64_t(12), std::int64_t(13), std::int64_t(11)}) {
    if (candidate >= min && candidate <= max && candidate != current && min <= candidate / 10) return candidate;
  }
  return std::clamp<std::int64_t>(current == max ? max - 1 : max, min, max);
}

std::vector<Bytes> numberNeedles(std::int64_t v, std::int64_t min, std::int64_t max) {
  const int width = (min >= -128 && max <= 255) ? 1 : (min >= -32768 && max <= 65535) ? 2 : 4;
  std::vector<Bytes> out{littleEndian(v, width)};
  if (width == 1) out.push_back(littleEndian(v, 2));  // shown narrower than stored
  // Fields of a tenth or a hundredth of a unit (travel in 0.01 mm, delays in 0.1 ms).
  for (std::int64_t scale : {10, 100, 1000}) out.push_back(littleEndian(v * scale, 2));
  return out;
}

std::vector<Bytes> colorNeedles(QRgb c) {
  const std::uint16_t rgb565 = static_cast<std::uint16_t>(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3));
  return {Bytes{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))},
          Bytes{std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c))}, littleEndian(rgb565, 2)};
}

// A field that shows its number in millimetres.
bool millimetres(NumberOptions* number) {
  for (auto* label : number->findChildren<QLabel*>()) {
    if (label->text() == "mm") return true;
  }
  return false;
}

// The editable fields inside `root` and what to type into each.
std::vector<Entry> fieldsOf(QWidget* root, bool device) {
  std::vector<Entry> out;
  std::set<QWidget*> taken;
  for (auto* picker : root->findChildren<ColorPicker*>()) {
    auto* edit = picker->findChild<QLineEdit*>();
    if (!edit || !shown(edit) || edit->isReadOnly()) continue;
    taken.insert(edit);
    const QRgb colour = qRgb(0x33, 0x66, 0xCC);
    out.push_back({edit, "#3366CC", device ? colorNeedles(colour) : std::vector<Bytes>{}, describe(picker)});
  }
  for (auto* number : root->findChildren<NumberOptions*>()) {
    QLineEdit* edit = number->lineEdit();
    if (!edit || !shown(edit) || edit->isReadOnly() || taken.count(edit)) continue;
    taken.insert(edit);
    if (millimetres(number)) {
      // A travel in millimetres (a key's stroke is at least 2 mm); the record holds micrometres,
      // the stroke in steps of 50 µm.
      // The lower level of each pair below the upper one, so that neither pushes the other and
      // each is a new value for the device, in whichever order they are typed.
      const QString caption = number->captionLabel()->text().trimmed();
      const bool stroke = caption == "Stroke";
      const bool lower = caption == "Release" || caption == "RT Upper Bound" || caption == "RT Trigger";
      const std::int64_t um = stroke ? 3350 : lower ? 1150 : 1250;
      std::vector<Bytes> needles{littleEndian(um, 2)};
      if (stroke) needles = {Bytes{std::uint8_t(um / 50)}};
      // Typed without its last zero; the field shows its three decimals.
      const QString mm = QString::number(um / 1000.0, 'f', 3);
      out.push_back({edit, QString(mm).remove(QRegularExpression("0+$")), device ? needles : std::vector<Bytes>{},
                     describe(number), mm, true});
      continue;
    }
    const auto& range = number->range();
    const std::int64_t v = valueFor(range.min, range.max, number->value());
    out.push_back({edit, QString::number(v), device ? numberNeedles(v, range.min, range.max) : std::vector<Bytes>{},
                   describe(number)});
  }
  for (auto* spin : root->findChildren<QSpinBox*>()) {
    if (!shown(spin) || spin->isReadOnly()) continue;
    taken.insert(spin->findChild<QLineEdit*>());
    const std::int64_t v = valueFor(spin->minimum(), spin->maximum(), spin->value());
    out.push_back({spin, QString::number(v), device ? numberNeedles(v, spin->minimum(), spin->maximum()) : std::vector<Bytes>{},
                   describe(spin)});
  }
  for (auto* edit : root->findChildren<QLineEdit*>()) {
    if (taken.count(edit) || !shown(edit) || edit->isReadOnly() || qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) ||
        qobject_cast<QComboBox*>(edit->parentWidget()))
      continue;
    const QString text = "Walk" + QString::number(out.size() % 10);
    QString word = text;
    int at = 0;
    if (edit->validator() != nullptr && edit->validator()->validate(word, at) == QValidator::Invalid) {
      // A number field of its own kind (the instruction panel's operands): a number in its range.
      // A filtered text field (a text slot) takes the word as any text field does.
      QString probe = "37";
      int pos = 0;
      const QString number = edit->validator()->validate(probe, pos) == QValidator::Acceptable ? "37" : "1";
      out.push_back({edit, number, device ? numberNeedles(number.toLongLong(), 0, 255) : std::vector<Bytes>{}, describe(edit)});
      continue;
    }
    const QByteArray encoded = text.toUtf8();
    Bytes utf8(encoded.begin(), encoded.end());
    Bytes utf16;
    for (QChar ch : text) utf16.push_back(std::uint8_t(ch.unicode())), utf16.push_back(0);
    out.push_back({edit, text, device ? std::vector<Bytes>{utf8, utf16} : std::vector<Bytes>{}, describe(edit)});
  }
  return out;
}

QLineEdit* lineEditOf(QWidget* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit;
  return field->findChild<QLineEdit*>();
}

class TypingWalk : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    settingsDir_ = new QTemporaryDir;
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startApplication(settingsDir_->filePath("settings.ini")));
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::plugDemoDevices(ids_));
    ASSERT_EQ(ids_.size(), 3u);
    askConfirmation = [](QWidget*, const ConfirmationText&) { return false; };
    QuvoDriverApp::setThemeMode(GetParam());
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    window_.reset();
    DeviceConfiguration::currentDevice.reset();
    for (auto id : ids_) hidsim::unplug(id);
    waitFor([] { return DeviceList::devices().value() && DeviceList::devices().value()->empty(); });
    for (auto id : ids_) hidsim::remove_device(id);
    QuvoDriverApp::setThemeMode(0);
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }

  // Types `entry` key by key; failures name the field.
  void type(const Entry& entry, hidsim::DeviceId device) {
    SCOPED_TRACE(entry.name.toStdString());
    QWidget* field = entry.field;
    ASSERT_NE(field, nullptr) << "the field went away before it was typed into";
    field->window()->activateWindow();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
    ASSERT_TRUE(waitFor([&] { return entry.field && (QApplication::focusWidget() == field || field->isAncestorOf(QApplication::focusWidget())); }, 5s))
        << "a click does not give it the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    const std::size_t from = hidsim::written_total();
    QString typed;
    for (QChar ch : entry.text) {
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, ch.toLatin1());
      typed += ch;
      // Two turns of the event loop let deferred rebuilds run before the next key.
      QCoreApplication::processEvents();
      QTest::qWait(1);
      QCoreApplication::processEvents();
      ASSERT_TRUE(entry.field) << "typing '" << typed.toStdString() << "' destroyed the field";
      ASSERT_TRUE(QApplication::focusWidget() == field || field->isAncestorOf(QApplication::focusWidget()))
          << "typing '" << typed.toStdString() << "' took the focus away";
    }
    QLineEdit* edit = lineEditOf(field);
    if (edit != nullptr) EXPECT_EQ(edit->text().toUpper(), (entry.shown.isEmpty() ? entry.text : entry.shown).toUpper());
    if (entry.confirm) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (entry.needles.empty()) return;
    EXPECT_TRUE(waitFor([&] { return deviceReceived(device, from, entry.needles); }, 10s))
        << "the device did not receive " << entry.text.toStdString();
  }

  std::unique_ptr<QuvoDriverApp> window_;
  std::vector<hidsim::DeviceId> ids_;
  static QTemporaryDir* settingsDir_;
};

QTemporaryDir* TypingWalk::settingsDir_ = nullptr;

// Walks the pages of the open host; `prepare` shows fields that a selection brings up.
TEST_P(TypingWalk, EveryFieldOfEveryPageKeepsItsFocusAndReachesTheDevice) {
  DeviceCard* card = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (auto* c : window_->findChildren<DeviceCard*>()) {
      auto* main = c->findChild<QPushButton*>("mainButton");
      auto* name = c->findChild<QLabel*>("productName");
      if (!c->isLoading() && main && name && name->text().contains("K75"))
        card = c;
    }
    return card != nullptr;
  }, 20s));
  const hidsim::DeviceId keyboardId = ids_[0];
  QTest::mouseClick(card->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
  // The side menu's entries show from the event loop once the loaded body is laid out.
  ASSERT_TRUE(waitFor([&] {
    if (host() == nullptr || !host()->loaded() || host()->sideMenu() == nullptr) return false;
    QToolButton* first = host()->sideMenu()->entry(ConfigPage::keyConfig);
    return first != nullptr && first->isVisible();
  }, 15s));

  std::set<QString> typedInto;
  for (int p = 0; p <= static_cast<int>(ConfigPage::osServiceCfg); ++p) {
    const auto page = static_cast<ConfigPage>(p);
    QToolButton* entry = host()->sideMenu()->entry(page);
    if (entry == nullptr || !entry->isVisible()) continue;
    SCOPED_TRACE("page " + entry->text().toStdString());
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
      return host()->selectedPage() == page && host()->pageWidget() != nullptr && host()->pageWidget()->isVisible() &&
             quvo::app::testing::pageSettled(host()->pageWidget());
    }, 15s));
    QWidget* pageWidget = host()->pageWidget();
    // Fields that a selection shows.
    if (page == ConfigPage::screenConfig) {
      // Each kind of draw item of the main layer, one after the other.
      auto* options = pageWidget->findChild<ScreenOptions*>();
      ASSERT_NE(options, nullptr);
      auto tiles = [&] {
        QList<QWidget*> out;
        for (auto* tile : options->findChildren<QWidget*>("layerItem")) {
          if (tile->isVisible()) out.push_back(tile);
        }
        return out;
      };
      ASSERT_TRUE(waitFor([&] { return !tiles().isEmpty(); }));
      for (int i = 0; i < tiles().size(); ++i) {
        QWidget* item = tiles()[i];
        auto* editor = pageWidget->findChild<LcdDataConfiguration*>();
        ASSERT_NE(editor, nullptr);
        // The selection makes the editor's content anew, from the event loop.
        const QWidget* before = editor->content();
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        ASSERT_TRUE(waitFor([&] { return editor->content() != nullptr && editor->content() != before && editor->content()->isVisible(); }));
        for (const Entry& e : fieldsOf(editor, true)) {
          type(e, keyboardId);
          typedInto.insert(e.name);
          if (HasFatalFailure()) return;
        }
      }
      continue;
    }
    if (page == ConfigPage::script) {
      // A script goes to the device when it is saved: with Auto save on, every edit that
      // assembles is.
      auto* autoSave = pageWidget->findChild<QCheckBox*>("autoSaveBox");
      ASSERT_NE(autoSave, nullptr);
      if (!autoSave->isChecked()) QTest::mouseClick(autoSave, Qt::LeftButton, {}, QPoint(8, autoSave->height() / 2));
      ASSERT_TRUE(waitFor([&] { return autoSave->isChecked(); }, 5s));
      auto* code = pageWidget->findChild<QsciScintilla*>();
      if (code != nullptr && waitFor([&] { return !code->text().isEmpty(); })) {
        // The cursor on the first line that has a number operand.
        for (int line = 0; line < code->lines(); ++line) {
          if (code->text(line).trimmed().startsWith("SLEEP")) {
            code->setFocus();
            code->setCursorPosition(line, 0);
            break;
          }
        }
        QCoreApplication::processEvents();
      }
    }
    // The image editor's tool bar (output size, background) shapes the picture that Upload
    // sends: typing there reaches no device by itself.
    for (const Entry& e : fieldsOf(pageWidget, page != ConfigPage::images)) {
      type(e, keyboardId);
      typedInto.insert(e.name);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_FALSE(typedInto.empty());

  // The settings page, from the welcome page's bar.
  QTest::mouseClick(host()->findChild<QToolButton*>("back"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
  auto* settingsButton = window_->findChild<QToolButton*>("settingsButton");
  ASSERT_NE(settingsButton, nullptr);
  QTest::mouseClick(settingsButton, Qt::LeftButton);
  AppSettingsPage* settings = nullptr;
  ASSERT_TRUE(waitFor([&] { return (settings = qobject_cast<AppSettingsPage*>(navigator()->top())) != nullptr; }));
  for (const Entry& e : fieldsOf(settings, false)) {
    type(e, keyboardId);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, TypingWalk, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 1 ? "Light" : "Dark"; });

}  // namespace
