// What the user sees of each page's layout: the welcome page, the settings page, every page of the
// demo keyboard and receiver and the dialogs and side panels they open (lock, text field, colour;
// the script recorder and hex view), at the two window sizes of a small screen, in the light theme
// and after the app bar's switch to dark, in each of the five languages. Every drop-down shows its
// caption; no label, button or list row is cut; every control lies inside the window or inside a
// scroll area that can reach it; no scroll area scrolls inside another the same way, and none
// shows a scroll bar above as much empty page as it hides; a dialog fits the window without
// scrolling. A finding names the view (size, theme, language, page) and the widget.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_settings.h"
#include "l10n/app_l10n.h"
#include "l10n/language_tables.h"
#include "shell/root_window.h"
#include "support/contrast_probe.h"
#include "support/demo_app.h"
#include "support/demo_window.h"
#include "support/dialog_answers.h"
#include "utilitys/scripts/script_context.h"
#include "widgets/common/controls.h"
#include "widgets/common/live_text_label.h"
#include "widgets/common/navigator.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace layout_walk {

// The page names of the findings, in the order of ConfigPage.
const char* const kPageNames[] = {"key",     "advancedKey", "light",  "ambient",     "screen",  "analogKey",
                                  "gamepad", "touch",       "texts",  "passwords",   "colours", "images",
                                  "scripts", "backup",      "options", "radio",      "testing", "service"};

// Findings on pages whose own issues are mending them. A row names the page (as a finding names
// it), a part of the widget's path and what is wrong; it covers that finding in every view. Delete
// a row once its page passes without it. The welcome, settings, backup, options, radio, testing
// and service pages, the side menu, the app bar and their dialogs have no rows.
struct Known {
  const char* page;
  const char* widget;
  const char* what;
};
const std::vector<Known> kKnown = {
};

struct Finding {
  std::string page;
  std::string widget;
  std::string what;
  std::string detail;
};

using quvo::app::test::widgetPath;

bool known(const Finding& f) {
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const Known& k) {
    return f.page == k.page && f.what == k.what && f.widget.find(k.widget) != std::string::npos;
  });
}

// Whether `w` is a scroll area that scrolls in `orientation` now.
bool scrolls(const QAbstractScrollArea* area, Qt::Orientation orientation) {
  const QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
  return bar != nullptr && bar->isVisible() && bar->maximum() > bar->minimum();
}

QAbstractScrollArea* enclosingScrollArea(const QWidget* w) {
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
      if (area->viewport()->isAncestorOf(w)) return area;
    }
  }
  return nullptr;
}

// The layout findings of what `window` shows now, `page` being the page widget whose empty room
// counts against its scroll areas.
class LayoutProbe {
 public:
  LayoutProbe(QWidget* window, QWidget* page, std::string pageName)
      : window_(window), page_(page), pageName_(std::move(pageName)) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->window() != window_) continue;
      check(w);
    }
  }
  const std::vector<Finding>& findings() const { return findings_; }

 private:
  void add(const QWidget* w, const char* what, const QString& detail = {}) {
    findings_.push_back({pageName_, widgetPath(w), what, detail.simplified().left(60).toStdString()});
  }

  // Inside a keyboard view the view itself measures its caps.
  static bool insideKeyboard(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
      if (qobject_cast<const Keyboard*>(p) != nullptr) return true;
    }
    return false;
  }

  void check(QWidget* w) {
    if (insideKeyboard(w)) return;
    if (auto* combo = qobject_cast<QComboBox*>(w)) checkCaption(combo);
    if (auto* label = qobject_cast<QLabel*>(w)) checkLabel(label);
    if (auto* live = qobject_cast<LiveTextLabel*>(w)) checkLiveText(live);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) checkButton(button);
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) checkRows(view);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) checkScrollArea(area);
    if (isControl(w)) checkPlace(w);
  }

  static bool isControl(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().trimmed().isEmpty();
    if (auto* live = qobject_cast<const LiveTextLabel*>(w)) return !live->text().trimmed().isEmpty();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const Keyboard*>(w);
  }

  void checkCaption(QComboBox* combo) {
    if (qobject_cast<QAbstractSpinBox*>(combo->parentWidget()) != nullptr) return;
    auto* captioned = qobject_cast<CaptionedComboBox*>(combo);
    if (captioned == nullptr) return add(combo, "drop-down without caption", combo->currentText());
    QLabel* caption = captioned->captionLabel();
    // A box made without a caption on purpose is named for a screen reader instead.
    if (caption->text().isEmpty() && !caption->isVisible() && !combo->accessibleName().trimmed().isEmpty()) return;
    if (!caption->isVisible() || caption->text().trimmed().isEmpty()) return add(combo, "caption hidden");
    if (caption->width() + 1 < caption->sizeHint().width()) add(combo, "caption cut", caption->text());
  }

  void checkLabel(QLabel* label) {
    if (!label->pixmap().isNull() || label->movie() != nullptr || label->text().trimmed().isEmpty()) return;
    const QRect room = label->contentsRect();
    if (room.width() <= 0 || room.height() <= 0) return;
    QSize needed;
    if (label->wordWrap()) {
      needed = QSize(0, label->heightForWidth(label->width()));
    } else if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) {
      needed = label->sizeHint() - QSize(label->contentsMargins().left() + label->contentsMargins().right(),
                                         label->contentsMargins().top() + label->contentsMargins().bottom());
    } else {
      needed = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    }
    if (needed.width() > room.width() + 1 || needed.height() > label->height() + 1) {
      add(label, "text cut", label->text());
    }
  }

  void checkLiveText(LiveTextLabel* label) {
    if (label->text().trimmed().isEmpty()) return;
    const QRect room = label->contentsRect();
    const QRect needed = label->textRect();
    if (needed.width() > room.width() + 1 || needed.height() > room.height() + 1) add(label, "text cut", label->text());
  }

  void checkButton(QAbstractButton* button) {
    const auto* tool = qobject_cast<QToolButton*>(button);
    if (button->text().trimmed().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)) return;
    const QSize hint = button->sizeHint();
    if (hint.width() > button->width() + 1 || hint.height() > button->height() + 2) {
      add(button, "text cut", button->text());
    }
  }

  void checkRows(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (model == nullptr) return;
    const QRect port = view->viewport()->rect();
    const int columns = std::min(model->columnCount(view->rootIndex()), 8);
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
      for (int r = 0; r < std::min(model->rowCount(parent), 100); ++r) {
        for (int c = 0; c < columns; ++c) {
          const QModelIndex index = model->index(r, c, parent);
          const QRect cell = view->visualRect(index);
          if (cell.isEmpty() || !port.intersects(cell)) continue;
          const QString text = index.data(Qt::DisplayRole).toString();
          if (text.trimmed().isEmpty()) continue;
          const int icon = index.data(Qt::DecorationRole).isValid() ? view->iconSize().width() + 4 : 0;
          if (view->fontMetrics().horizontalAdvance(text) + icon + 6 > cell.width()) add(view->viewport(), "row cut", text);
        }
        if (depth < 2 && model->hasChildren(model->index(r, 0, parent))) walk(model->index(r, 0, parent), depth + 1);
      }
    };
    walk(view->rootIndex(), 0);
  }

  void checkScrollArea(QAbstractScrollArea* area) {
    for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
      if (!scrolls(area, o)) continue;
      for (QAbstractScrollArea* outer = enclosingScrollArea(area); outer != nullptr; outer = enclosingScrollArea(outer)) {
        if (scrolls(outer, o)) {
          add(area, o == Qt::Vertical ? "scrolls inside a scroll area (vertical)" : "scrolls inside a scroll area (horizontal)");
          break;
        }
      }
    }
    // A scroll bar that hides less than the page leaves empty below everything.
    if (page_ == nullptr || !scrolls(area, Qt::Vertical) || !page_->isAncestorOf(area)) return;
    const int hidden = area->verticalScrollBar()->maximum() - area->verticalScrollBar()->minimum();
    int lowest = 0;
    for (QWidget* d : page_->findChildren<QWidget*>()) {
      if (!d->isVisible() || area->isAncestorOf(d)) continue;
      const bool leaf = std::none_of(d->children().begin(), d->children().end(), [](QObject* o) {
        auto* child = qobject_cast<QWidget*>(o);
        return child != nullptr && child->isVisible() && !child->isWindow();
      });
      if (!leaf && d != area) continue;
      lowest = std::max(lowest, d->mapTo(page_, QPoint(0, d->height())).y());
    }
    lowest = std::max(lowest, area->mapTo(page_, QPoint(0, area->height())).y());
    const int empty = page_->height() - lowest;
    if (empty >= hidden) {
      add(area, "scroll bar beside empty room", QString("hides %1 px above %2 px of empty page").arg(hidden).arg(empty));
    }
  }

  void checkPlace(QWidget* w) {
    const QRect inWindow(w->mapTo(window_, QPoint(0, 0)), w->size());
    QAbstractScrollArea* area = enclosingScrollArea(w);
    if (area == nullptr) {
      if (!window_->rect().contains(inWindow)) return add(w, "outside the window");
      const QRect shown = w->visibleRegion().boundingRect();
      // What a sibling lies over is drawn over; what a parent cuts is lost.
      if (shown.width() < w->width() - 1 || shown.height() < w->height() - 1) {
        bool cutByParent = false;
        for (QWidget* p = w->parentWidget(); p != nullptr && p != window_; p = p->parentWidget()) {
          const QRect inParent(w->mapTo(p, QPoint(0, 0)), w->size());
          if (!p->rect().contains(inParent)) cutByParent = true;
        }
        if (cutByParent) add(w, "cut by its parent");
      }
      return;
    }
    // Inside a scroll area: the area reaches it.
    QWidget* port = area->viewport();
    const QRect inPort(w->mapTo(port, QPoint(0, 0)), w->size());
    const bool below = inPort.bottom() > port->height() || inPort.top() < 0;
    const bool beside = inPort.right() > port->width() || inPort.left() < 0;
    if ((below && area->verticalScrollBar()->maximum() <= 0) || (beside && area->horizontalScrollBar()->maximum() <= 0)) {
      add(w, "out of its scroll area's reach");
    }
    if (!canBeShownWhole(area, area->rect())) add(area, "scroll area outside the window");
  }

  // Whether `rect` of `w` lies inside the window, or the scroll areas around `w` can scroll so
  // that all of it is seen at once. Each area moves only within its bars' ranges.
  bool canBeShownWhole(const QWidget* w, QRect rect) const {
    QAbstractScrollArea* outer = enclosingScrollArea(w);
    if (outer == nullptr) return window_->rect().contains(QRect(w->mapTo(window_, rect.topLeft()), rect.size()));
    QWidget* port = outer->viewport();
    rect.moveTopLeft(w->mapTo(port, rect.topLeft()));
    // The shift that brings [low, high] inside [0, room], if the bar reaches one.
    auto shift = [](int low, int high, int room, const QScrollBar* bar) -> std::optional<int> {
      if (high - low > room) return std::nullopt;
      if (low >= 0 && high <= room) return 0;
      const int wanted = low < 0 ? low : high - room;  // how far to scroll: negative up/left
      const int value = bar->value() + wanted;
      if (value < bar->minimum() || value > bar->maximum()) return std::nullopt;
      return wanted;
    };
    const auto dy = shift(rect.top(), rect.bottom() + 1, port->height(), outer->verticalScrollBar());
    const auto dx = shift(rect.left(), rect.right() + 1, port->width(), outer->horizontalScrollBar());
    if (!dy || !dx) return false;
    // Where it then lies in the area around it (the viewport counts as its own scroll area).
    return canBeShownWhole(outer, rect.translated(port->mapTo(outer, QPoint(-*dx, -*dy))));
  }

  QWidget* window_;
  QWidget* page_;
  std::string pageName_;
  std::vector<Finding> findings_;
};

// A scroll area that lies partly below the window is found unless the scroll area around it can
// bring all of it into view.
TEST(LayoutProbeRules, ANestedScrollAreaCountsWhereItsPageCanScrollItIntoView) {
  static int argc = 1;
  static char name[] = "layout_probe";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  const struct {
    int top, height;
    bool found;
    const char* what;
  } cases[] = {
      {450, 200, false, "below the window, and the page scrolls to it"},
      {20, 200, false, "inside the window"},
      {450, 320, true, "taller than the page's view: never seen whole"},
      {750, 200, true, "beyond what the page holds: the page cannot scroll to it"},
  };
  for (const auto& c : cases) {
    QWidget window;
    window.resize(400, 300);
    auto* page = new QScrollArea(&window);
    page->setGeometry(0, 0, 400, 300);
    auto* body = new QWidget;
    body->setFixedSize(380, 700);
    page->setWidget(body);
    auto* inner = new QScrollArea(body);
    inner->setGeometry(10, c.top, 300, c.height);
    auto* content = new QWidget;
    content->setFixedSize(260, 60);
    new QPushButton("Tile", content);
    inner->setWidget(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const LayoutProbe probe(&window, nullptr, "probe");
    const bool found = std::any_of(probe.findings().begin(), probe.findings().end(), [](const Finding& f) {
      return f.what == "scroll area outside the window";
    });
    EXPECT_EQ(found, c.found) << c.what;
  }
}

class LayoutWalk : public quvo::app::testing::DemoWindowTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplicationOnce());
  }

  void SetUp() override {
    QuvoDriverApp::setLocate(l10n::Language::en);
    DemoWindowTest::SetUp();
  }
  void TearDown() override {
    DemoWindowTest::TearDown();
    QuvoDriverApp::setLocate(l10n::Language::en);
  }

  // Nothing busy and the window's widgets placed alike for a fifth of a second; `page` gives the
  // page as it is now (a rebuild replaces it).
  void settle(const std::function<QWidget*()>& page) {
    QString loading = QStringLiteral("Loading...");
    try {
      loading = l10n::AppL10n::of(navigator()->top()).loading();
    } catch (const std::exception&) {
    }
    quvo::app::testing::settleWindow(window_.get(), page, loading, 200);
  }

  std::string view(const std::string& page) const {
    const QSize size = GetParam();
    return std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + (dark() ? "dark" : "light") +
           " " + std::string(l10n::languageCode(language_)) + " " + page;
  }

  void record(const LayoutProbe& probe, const std::string& page) {
    for (const Finding& f : probe.findings()) {
      if (known(f)) {
        ++knownSeen_;
        continue;
      }
      const std::string key = f.page + " " + f.widget + " " + f.what;
      if (reported_.insert(key).second) {
        ADD_FAILURE() << view(page) << ": " << f.widget << ": " << f.what << (f.detail.empty() ? "" : " \"" + f.detail + "\"");
      }
    }
  }

  // Measures the window with `page` as the page; a finding that stays once settled counts.
  void measure(const std::string& page, QWidget* pageWidget) {
    std::optional<LayoutProbe> probe;
    process_events_until([&] {
      probe.emplace(window_.get(), pageWidget, page);
      return std::all_of(probe->findings().begin(), probe->findings().end(), known);
    }, 1s);
    ++views_;
    record(*probe, page);
  }

  // The page in the light theme, then after the theme button switched the window to dark; back.
  void bothThemes(const std::string& page, const std::function<QWidget*()>& pageWidget) {
    ASSERT_FALSE(dark()) << page;
    settle(pageWidget);
    measure(page, pageWidget());
    QToolButton* button = nullptr;
    for (QToolButton* b : window_->findChildren<QToolButton*>("themeButton")) button = b->isVisible() ? b : button;
    if (button != nullptr) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      QuvoDriverApp::setThemeMode(2);  // a page without the app bar's button
    }
    ASSERT_TRUE(process_events_until([&] { return dark(); }, 5s)) << page;
    settle(pageWidget);
    measure(page, pageWidget());
    QuvoDriverApp::setThemeMode(1);
    ASSERT_TRUE(process_events_until([&] { return !dark(); }, 5s)) << page;
  }

  // Runs `open`, which shows the dialog named `name` (in its own event loop or not); measures it
  // once shown and closes it.
  void dialog(const std::string& page, const char* name, const std::function<void()>& open) {
    bool seen = false;
    const auto looking = quvo::app::test::answerNext([this, page, name, &seen](QWidget* shown) {
      auto* d = qobject_cast<QDialog*>(shown);
      if (d == nullptr || d->objectName() != name) return false;
      if (!seen && QTest::qWaitForWindowExposed(d)) {
        seen = true;
        QCoreApplication::processEvents();
        const std::string where = page + " dialog " + name;
        LayoutProbe probe(d, d, where);
        record(probe, where);
        if (!QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()).contains(d->geometry())) {
          record(Finding{where, widgetPath(d), "dialog outside the window", {}}, where);
        }
        for (QAbstractScrollArea* area : d->findChildren<QAbstractScrollArea*>()) {
          if (area->isVisible() && (scrolls(area, Qt::Vertical) || scrolls(area, Qt::Horizontal)) &&
              qobject_cast<QAbstractItemView*>(area) == nullptr) {
            record(Finding{where, widgetPath(area), "dialog scrolls", {}}, where);
          }
        }
      }
      d->reject();
      return true;
    });
    open();
    process_events_until([&] { return looking.closed(); }, 10s);
    EXPECT_TRUE(seen) << view(page) << ": the dialog " << name << " did not show";
  }
  void record(const Finding& f, const std::string& page) {
    if (known(f)) return;
    if (reported_.insert(f.page + " " + f.widget + " " + f.what).second) {
      ADD_FAILURE() << view(page) << ": " << f.widget << ": " << f.what;
    }
  }

  // Selects the first key that offers a key field and opens the field's picker.
  void keyPicker(const std::string& name) {
    auto* keyboard = host()->pageWidget()->findChild<Keyboard*>();
    ASSERT_NE(keyboard, nullptr) << name;
    KeyboardKeyOptions* field = nullptr;
    for (const KeyCellPtr& cell : keyboard->keyLayouts()) {
      if (!cell->value()) continue;
      keyboard->onKeyTapped(*cell->value());
      process_events_until([&] { return (field = host()->pageWidget()->findChild<KeyboardKeyOptions*>()) != nullptr; }, 1s);
      if (field != nullptr) break;
    }
    ASSERT_NE(field, nullptr) << name << ": no key offers a key field";
    dialog(name, "KeyPickerDialog", [field] { field->openDialog(); });
  }

  // The Scripts page with each of its side panels: the recorder opened by its button, the hex view
  // (its button shows only in developer mode) by the state the button sets.
  void scriptSidePanels(const std::string& name) {
    auto* recorder = host()->pageWidget()->findChild<QToolButton*>("recorderButton");
    ASSERT_NE(recorder, nullptr) << name;
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(bothThemes(name + " recorder", [this] { return host()->pageWidget(); }));
    scripts::ScriptContext::get().tools.set(0);
    ASSERT_NO_FATAL_FAILURE(bothThemes(name + " hex view", [this] { return host()->pageWidget(); }));
    scripts::ScriptContext::get().tools.set(-1);
  }

  void walkDevice(const QString& product, const std::string& shortName) {
    ASSERT_NO_FATAL_FAILURE(openDevice(product));
    for (int p = 0; p <= int(ConfigPage::osServiceCfg); ++p) {
      const ConfigPage page = ConfigPage(p);
      if (!showEntry(page)) continue;
      const std::string name = shortName + " " + kPageNames[p];
      ASSERT_NO_FATAL_FAILURE(bothThemes(name, [this] { return host()->pageWidget(); }));
      if (page == ConfigPage::keyConfig && shortName == "K75") {
        ASSERT_NO_FATAL_FAILURE(keyPicker(name));
      }
      if (page == ConfigPage::script && shortName == "K75") {
        ASSERT_NO_FATAL_FAILURE(scriptSidePanels(name));
      }
      if (page == ConfigPage::deviceOption && shortName == "K75") {
        auto* lock = host()->pageWidget()->findChild<QPushButton*>("deviceLock");
        if (lock != nullptr) dialog(name, "DeviceLockDialog", [lock] { lock->click(); });
      }
    }
    if (auto* edit = host()->findChild<QToolButton*>("editName"); edit != nullptr && edit->isVisible()) {
      dialog(shortName + " host", "TextFieldDialog", [edit] { edit->click(); });
    }
    navigator()->pop();
    process_events_until([&] { return host() == nullptr; }, 10s);
  }

  l10n::Language language_ = l10n::Language::en;
  std::set<std::string> reported_;
  int views_ = 0;
  int knownSeen_ = 0;
};

TEST_P(LayoutWalk, EveryPageIsWholeInEveryLanguageAndTheme) {
  QElapsedTimer took;
  took.start();
  for (const l10n::Language language : l10n::kSupportedLanguages) {
    language_ = language;
    QuvoDriverApp::setLocate(language);
    settle([this] { return navigator()->top(); });
    ASSERT_NO_FATAL_FAILURE(bothThemes("welcome", [this] { return navigator()->top(); }));
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_NO_FATAL_FAILURE(bothThemes("settings", [this] { return navigator()->top(); }));
    if (auto* swatch = navigator()->top()->findChild<QToolButton*>("ColorSwatch")) {
      dialog("settings", "ColorPickerDialog", [swatch] { swatch->click(); });
    }
    navigator()->pop();
    ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) == nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(walkDevice("Quvo K75 Keyboard", "K75"));
    ASSERT_NO_FATAL_FAILURE(walkDevice("Quvo R1 Receiver", "R1"));
  }
  std::printf("layout walk %dx%d: %d views, %d known findings met, %lld ms\n", GetParam().width(), GetParam().height(),
              views_, knownSeen_, static_cast<long long>(took.elapsed()));
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutWalk, ::testing::Values(QSize(1200, 800), QSize(1024, 700)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace layout_walk
