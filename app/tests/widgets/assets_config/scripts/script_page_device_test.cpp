// The script page against the real library and a simulated device: names, listings, typing,
// saving, auto-save, slot switches, unreadable images, silent reads, failed transfers, renames,
// the JSON import and the recorder's transfer.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "themes_apply.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "support/dialog_answers.h"
#include "utilitys/scripts/assembler.h"
#include "utilitys/scripts/save_action.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_recorder.h"
#include "widgets/assets_config/scripts/script_assets_page.h"
#include "widgets/assets_config/scripts/instr_panel_model.h"
#include "widgets/assets_config/scripts/script_editor.h"
#include "widgets/assets_config/scripts/script_recorder_widget.h"
#include "widgets/assets_config/scripts/script_views.h"

#include "../../../utilitys/scripts/qstring_print.h"
#include "../../../utilitys/scripts/script_sim_device.h"

namespace quvo::app::scripts {
namespace {

using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

// The ASCII text of a stored name record.
std::string nameText(const hidsim::FirmwareModel::TextItem& name) {
  std::string out;
  for (std::size_t i = 0; i + 1 < name.text.size() && name.text[i]; i += 2) out += char(name.text[i]);
  return out;
}

// The names the device holds now.
std::vector<hidsim::FirmwareModel::TextItem> names(const hidsim::FirmwareModel& fw) {
  return fw.text_list(hidsim::FirmwareModel::kScriptNamesCmd);
}

class ScriptPageDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SimDevice& d = ScriptSimDevice::get("SCRIPT-PAGE-0001");
    fw = d.fw.get();
    fw->clear_faults();
    fw->set_demo_scripts();
    fw->clear_requests();
    ScriptContext& ctx = ScriptContext::get();
    ctx.scriptIndex = 0;
    ctx.autoSave = false;
    ctx.genJmpLabel = true;
    ctx.tools.set(-1);
    hooks.configChanged = [this] { ++configChanges; };
    hooks.textFieldDialog = [this](QWidget*, const QString&, const QString& initial) -> std::optional<QString> {
      dialogInitial = initial;
      return dialogAnswer;
    };
    hooks.askUnsavedEdit = [this](QWidget*) {
      ++unsavedAsks;
      if (page) slotShownWhileAsking = page->slotChooser()->currentData().toInt();
      return unsavedAnswer;
    };
    hooks.openJsonFile = [this](QWidget*) -> std::optional<ChosenFile> {
      if (!jsonFile) return std::nullopt;
      return ChosenFile{"script.json", *jsonFile};
    };
  }

  void TearDown() override {
    if (page) {
      ScriptEditor* editor = page->editor();
      if (editor) {
        waitIdle(editor->index());
        process_events_until([editor] { return editor->loaded() || !editor->errorText().isEmpty(); }, 20s);
      }
    }
    page.reset();
    fw->clear_faults();
  }

  ScriptAssets& open() {
    page = std::make_unique<ScriptAssets>(QuvoDevice(ScriptSimDevice::get("SCRIPT-PAGE-0001").id), nullptr, hooks);
    page->resize(1200, 700);
    page->show();
    EXPECT_TRUE(process_events_until([this] { return page->namesRead(); }, 20s));
    return *page;
  }

  ScriptEditor& editorLoaded() {
    EXPECT_TRUE(process_events_until(
        [this] { return page->editor() && (page->editor()->loaded() || !page->editor()->errorText().isEmpty()); }, 30s));
    return *page->editor();
  }

  void waitIdle(int slot) {
    ASSERT_TRUE(process_events_until(
        [&] { return !SaveAction::instance().isTransferring(QuvoDevice(ScriptSimDevice::get("SCRIPT-PAGE-0001").id), slot); }, 30s));
  }

  // The slot's stored image from the start: the bytes of `source` as the assembler lays them out.
  Bytes imageOf(const QStringList& source) {
    const AssembleResult r = Assembler::assemble(source, 1024);
    EXPECT_TRUE(r.messages.empty());
    return ScriptImage::layout(r.code(), r.blocks(), 1024).value_or(Bytes{});
  }
  Bytes stored(int slot) {
    const Bytes all = fw->store(0x1A, static_cast<std::uint8_t>(slot));
    return Bytes(all.begin(), all.begin() + std::min<std::size_t>(1020, all.size()));
  }

  // Every image written to the slot since its content was last set, in order: a transfer writes
  // its packets from address 0 up.
  std::vector<Bytes> imagesWritten(int slot) {
    std::vector<Bytes> images;
    for (const auto& [address, chunk] : fw->page_writes(0x1A, static_cast<std::uint8_t>(slot))) {
      if (address == 0 || images.empty()) images.emplace_back();
      Bytes& image = images.back();
      if (image.size() < address + chunk.size()) image.resize(address + chunk.size());
      std::copy(chunk.begin(), chunk.end(), image.begin() + address);
    }
    for (Bytes& image : images) image.resize(std::min<std::size_t>(image.size(), 1020));
    return images;
  }

  // The middle of a line of the code, as the pointer finds it: `x` from the code area's left edge
  // (negative: from the left edge of the gutter).
  static QPoint lineSpot(ScriptEditor& editor, int line, int x) {
    QsciScintilla* code = editor.code();
    const long pos = code->positionFromLineIndex(line, 0);
    const int top = static_cast<int>(code->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos));
    int margins = 0;
    for (int m = 0; m < code->margins(); ++m) margins += code->marginWidth(m);
    return QPoint(x < 0 ? -x : margins + x, top + code->textHeight(line) / 2);
  }
  // The columns of the gutter that the line's address is drawn in: (left, right), right -1 when
  // nothing is drawn there.
  static std::pair<int, int> gutterInk(ScriptEditor& editor, int line) {
    QsciScintilla* code = editor.code();
    process_events_until([] { return false; }, 50ms);
    const QImage shot = code->grab().toImage();
    const int width = code->marginWidth(0);
    const int lineHeight = code->textHeight(line);
    const int top = line * lineHeight;
    const QColor ground = shot.pixelColor(0, top);
    int left = width, right = -1;
    for (int y = top; y < top + lineHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        if (shot.pixelColor(x, y) == ground) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    return {left, right};
  }
  // A tap on the badge, near the gutter's left edge where it lies.
  static void clickBadge(ScriptEditor& editor, int line) {
    QTest::mouseClick(editor.code()->viewport(), Qt::LeftButton, {}, lineSpot(editor, line, -8));
    QApplication::processEvents();
  }
  // Puts the caret on the line with a click, and waits for the instruction panel to show the
  // editor of its first operand.
  template <class Editor>
  static Editor* clickLineForOperand(ScriptEditor& editor, int line) {
    QTest::mouseClick(editor.code()->viewport(), Qt::LeftButton, {}, lineSpot(editor, line, 4));
    Editor* field = nullptr;
    process_events_until([&] {
      field = editor.currentLine() && editor.currentLine()->index == line ? editor.findChild<Editor*>("oprand0") : nullptr;
      return field != nullptr && field->isVisible();
    }, 5s);
    return field;
  }
  void clickAutoSave(ScriptAssets& p) {
    QTest::mouseClick(p.autoSaveBox(), Qt::LeftButton, {}, QPoint(8, p.autoSaveBox()->height() / 2));
    ASSERT_TRUE(ScriptContext::get().autoSave);
  }

  // Opens the recorder panel, records key 5 pressed at `pressMs` and released at `releaseMs`, and
  // stops the recording: the panel holds its three lines.
  static ScriptRecorderWidget* recordKey(ScriptAssets& p, ScriptEditor& editor, int pressMs, int releaseMs) {
    p.recorderButton()->click();
    auto* recorder = editor.findChild<ScriptRecorderWidget*>();
    EXPECT_NE(recorder, nullptr);
    if (recorder == nullptr) return nullptr;
    EXPECT_TRUE(process_events_until([&] { return recorder->recorder() != nullptr; }, 5s));
    recorder->recordButton()->click();
    for (auto [type, ms] : {std::pair{wire::InputEventType::keyPress, pressMs}, {wire::InputEventType::keyRelease, releaseMs}}) {
      RecordedInput e;
      e.type = type;
      e.keyCode = 5;
      e.timeNanosec = std::uint64_t(ms) * 1000000;
      ScriptRecorder::current->handle(e);
    }
    recorder->recordButton()->click();
    return recorder;
  }
  void typeAt(ScriptEditor& editor, int line, const QString& text) {
    editor.code()->setCursorPosition(line, 0);
    editor.code()->insert(text);
    process_events_until([] { return false; }, 20ms);
  }

  hidsim::FirmwareModel* fw = nullptr;
  ScriptPageHooks hooks;
  std::unique_ptr<ScriptAssets> page;
  int configChanges = 0;
  QString dialogInitial;
  std::optional<QString> dialogAnswer;
  std::optional<QByteArray> jsonFile;
  int unsavedAsks = 0;
  UnsavedEditAnswer unsavedAnswer = UnsavedEditAnswer::discard;
  int slotShownWhileAsking = -1;
};

TEST_F(ScriptPageDevice, NamesAndTheListingOfASlot) {
  ScriptAssets& p = open();
  QComboBox* chooser = p.slotChooser();
  ASSERT_EQ(chooser->count(), 4);
  EXPECT_EQ(chooser->itemText(0), "Hello");
  EXPECT_EQ(chooser->itemText(1), "Fifteen chars!!");
  EXPECT_EQ(chooser->itemText(3), "Script 3");
  EXPECT_EQ(p.objectName(), "ScriptAssets");
  ScriptEditor& editor = editorLoaded();
  EXPECT_EQ(editor.code()->text(), "PRESS_GK hidkey_A\nSLEEP 20\nRELEASE_GK hidkey_A\n");
  EXPECT_EQ(ScriptContext::get().slotSize, 1024);
  EXPECT_EQ(ScriptContext::get().hexes.value()->size(), 1024u);
  EXPECT_EQ(editor.gutterText(1), "0x0002");
  EXPECT_TRUE(editor.gutterDimmed(0));
  EXPECT_FALSE(editor.gutterDimmed(1));
  ASSERT_TRUE(editor.currentLine().has_value());
  EXPECT_EQ(editor.currentLine()->text, "PRESS_GK hidkey_A");
  // Loading writes nothing.
  process_events_until([] { return false; }, 100ms);
  EXPECT_TRUE(fw->page_writes(0x1A, 0).empty());

  // The gutter follows the addresses of the text; the cursor line is dimmed.
  QStringList nops;
  for (int i = 0; i < 17; ++i) nops.push_back("NOP");
  editor.setCodeText(nops.join('\n'));
  EXPECT_EQ(editor.gutterText(16), "0x0010");
  editor.code()->setCursorPosition(16, 0);
  EXPECT_TRUE(editor.gutterDimmed(16));
  EXPECT_FALSE(editor.gutterDimmed(0));
  EXPECT_EQ(editor.currentLine()->index, 16);
}

// The address gutter draws its addresses whole and against its right edge.
TEST_F(ScriptPageDevice, GutterShowsWholeAddressesAlignedRight) {
  open();
  ScriptEditor& editor = editorLoaded();
  QsciScintilla* code = editor.code();
  struct Case {
    QString text;
    int line;
    QString address;
  };
  const Case cases[] = {{"NOP\nNOP\n", 0, "0x0000"}, {QString("NOP\n").repeated(17), 16, "0x0010"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    editor.setCodeText(c.text);
    ASSERT_EQ(editor.gutterText(c.line), c.address);
    code->setCursorPosition(0, 0);
    const int width = code->marginWidth(0);
    const auto [left, right] = gutterInk(editor, c.line);
    ASSERT_GE(right, 0) << "nothing drawn";
    const int drawn = QFontMetrics(QApplication::font()).boundingRect(c.address).width();
    EXPECT_GE(right - left + 2, drawn * 9 / 10) << "the text is cut";
    EXPECT_LT(width - 1 - right, left) << "the text stands at the left";
  }

  // One gutter, about six zeros wide, and the badges lie over it.
  const QFontMetrics metrics(QApplication::font());
  int margins = 0;
  for (int m = 0; m < code->margins(); ++m) margins += code->marginWidth(m);
  EXPECT_EQ(margins, code->marginWidth(0));
  EXPECT_GE(margins, metrics.horizontalAdvance("000000"));
  EXPECT_LE(margins, metrics.horizontalAdvance("0000000") + 2);
  editor.setCodeText(".ab: 0x41 0x42\nNOP\n");
  EXPECT_NE(code->marginMarkerMask(0) & code->markersAtLine(0), 0) << "the badge is not in the gutter";
}

// The gutter draws its addresses on every panel the page makes and in every theme, however often
// the user picks a slot or switches the theme.
TEST_F(ScriptPageDevice, TheGutterDrawsOnEveryPanelAfterManySlotsAndThemes) {
  ScriptAssets& p = open();
  editorLoaded();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int slot = round % 2 == 0 ? 2 : 0;
    p.slotChooser()->setCurrentIndex(p.slotChooser()->findData(slot));
    emit p.slotChooser()->activated(p.slotChooser()->currentIndex());
    ScriptEditor& editor = editorLoaded();
    ASSERT_EQ(editor.index(), slot);
    for (bool dark : {true, false}) {
      applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
      ASSERT_GE(gutterInk(editor, 0).second, 0) << "no address drawn in the " << (dark ? "dark" : "light") << " theme";
    }
  }
}

// The toolbar's and the recorder's drawn icons stand out from the surface in both themes.
TEST_F(ScriptPageDevice, IconsReadInBothThemes) {
  ScriptAssets& p = open();
  editorLoaded();
  p.recorderButton()->click();
  ASSERT_TRUE(process_events_until([] { return ScriptEditor::current() != nullptr &&
                                              ScriptEditor::current()->findChild<QToolButton*>("transferButton"); }, 5s));
  QToolButton* transfer = p.editor()->findChild<QToolButton*>("transferButton");
  // The record button while a recording runs: its stop square.
  auto* recorder = p.editor()->findChild<ScriptRecorderWidget*>();
  ASSERT_NE(recorder, nullptr);
  recorder->recordButton()->click();
  ASSERT_TRUE(ScriptRecorder::recording().value().value_or(false));
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QApplication::processEvents();
    const QColor surface = QApplication::palette().color(QPalette::Window);
    for (QToolButton* button : {p.recorderButton(), transfer, recorder->recordButton()}) {
      const QImage icon = button->icon().pixmap(QSize(24, 24)).toImage();
      double strongest = 1;
      for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
          const QColor ink = icon.pixelColor(x, y);
          if (ink.alpha() == 255) strongest = std::max(strongest, contrastRatio(ink, surface));
        }
      }
      EXPECT_GE(strongest, 3.0) << button->objectName().toStdString();
    }
  }
  recorder->recordButton()->click();
  p.recorderButton()->click();
}

// The rename button is a pencil; the hex view (developer mode only) and the recorder open from
// the code mark.
TEST_F(ScriptPageDevice, ToolbarShowsThePencilAndTheCodeMark) {
  const bool devMode = AppSettings::devMode;
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "developer mode" : "user mode");
    AppSettings::devMode = dev;
    ScriptAssets& p = open();
    EXPECT_EQ(p.renameButton()->text(), QString::fromUtf8("\u270E"));
    EXPECT_EQ(p.recorderButton()->icon().name(), QStringLiteral("text-x-script"));
    EXPECT_EQ(p.hexButton()->icon().name(), QStringLiteral("text-x-script"));
    EXPECT_EQ(p.hexButton()->isVisibleTo(&p), dev);
    editorLoaded();
  }
  AppSettings::devMode = devMode;
}

TEST_F(ScriptPageDevice, InvalidLineIsUnderlinedAndSaveWritesTheLastValidProgram) {
  open();
  ScriptEditor& editor = editorLoaded();
  typeAt(editor, 0, "NOP\n");
  const Bytes valid = imageOf({"NOP", "PRESS_GK hidkey_A", "SLEEP 20", "RELEASE_GK hidkey_A"});
  typeAt(editor, 1, "FOO 1\n");
  ASSERT_TRUE(editor.messageAt(1).has_value());
  EXPECT_EQ(*editor.messageAt(1), "Invalid instruction: FOO");
  const long pos = editor.code()->positionFromLineIndex(1, 1);
  EXPECT_NE(editor.code()->SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, ScriptEditor::kMessageIndicator, pos), 0);
  const long clean = editor.code()->positionFromLineIndex(0, 1);
  EXPECT_EQ(editor.code()->SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, ScriptEditor::kMessageIndicator, clean), 0);
  page->saveButton()->click();
  waitIdle(0);
  EXPECT_EQ(stored(0), valid);
  EXPECT_EQ(*ScriptContext::get().hexes.value(), valid);
  EXPECT_GE(configChanges, 1);
}

TEST_F(ScriptPageDevice, AutoSaveWritesTheFirstValidChangeOnly) {
  ScriptContext::get().scriptIndex = 2;
  ScriptAssets& p = open();
  p.autoSaveBox()->setChecked(true);
  EXPECT_FALSE(p.saveButton()->isEnabled());
  ScriptEditor& editor = editorLoaded();
  EXPECT_EQ(editor.code()->text(), "");
  process_events_until([] { return false; }, 100ms);
  EXPECT_TRUE(fw->page_writes(0x1A, 2).empty()) << "loading with Auto Save on writes nothing";

  typeAt(editor, 0, "SLEEP 5");
  waitIdle(2);
  EXPECT_EQ(stored(2), imageOf({"SLEEP 5"}));
  const std::size_t writes = fw->page_writes(0x1A, 2).size();
  ASSERT_GT(writes, 0u);
  // A comment changes no program: nothing accepted, nothing written.
  editor.code()->append(" ; pause");
  process_events_until([] { return false; }, 200ms);
  waitIdle(2);
  EXPECT_EQ(fw->page_writes(0x1A, 2).size(), writes);
  p.autoSaveBox()->setChecked(false);
  EXPECT_TRUE(p.saveButton()->isEnabled());
}

// A key typed over a selection is one edit: the text without the selection is never the program
// Auto Save writes.
TEST_F(ScriptPageDevice, TypingOverASelectionWritesOnlyTheWholeEdit) {
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  QsciScintilla* code = editor.code();
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 0, 4));
  QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(code, "X");
  ASSERT_EQ(code->text(), "X");
  EXPECT_TRUE(editor.messageAt(0).has_value());
  // The middle line selected and typed over by its own first letter.
  QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(code->text(), "PRESS_GK hidkey_A\nSLEEP 20\nRELEASE_GK hidkey_A\n");
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 1, 1));
  QTest::keyClick(code, Qt::Key_Home);
  QTest::keyClick(code, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClicks(code, "S");
  ASSERT_EQ(code->text(1).trimmed(), "S");
  waitIdle(0);
  EXPECT_TRUE(imagesWritten(0).empty()) << imagesWritten(0).size() << " images written";
  QTest::keyClicks(code, "LEEP 9");
  waitIdle(0);
  const std::vector<Bytes> images = imagesWritten(0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], imageOf({"PRESS_GK hidkey_A", "SLEEP 9", "RELEASE_GK hidkey_A"}));
}

// With Auto Save on, one action in the window writes one image, the right one, or none when the
// program stays the same: a badge tap keeps the block's bytes, an operand typed in the panel and a
// modifier unticked each rewrite their line once.
TEST_F(ScriptPageDevice, OneActionWritesOneImageOrNone) {
  fw->set_script_slot(3, 1024, imageOf({".ab: 0x41 0x42", "SLEEP 7", "PRESS_SK 5"}));
  ScriptContext::get().scriptIndex = 3;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_EQ(editor.code()->text(), ".db_0000: 0x41 0x42\nSLEEP 7\nPRESS_SK hidkey_L_Ctrl hidkey_L_Alt\n");
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));

  // Round the four kinds and back: the block's bytes never change, so nothing is written.
  const std::vector<QString> kinds{".db_0000: \"AB\"", QString::fromUtf8(".db_0000: u\"\u4241\""),
                                   ".db_0000: h\"\\41\\42\"", ".db_0000: 0x41 0x42"};
  for (const QString& kind : kinds) {
    clickBadge(editor, 0);
    EXPECT_EQ(editor.code()->text(0).trimmed(), kind);
  }
  waitIdle(3);
  EXPECT_TRUE(imagesWritten(3).empty()) << imagesWritten(3).size() << " images written by badge taps";

  // SLEEP 7 -> 9, typed into the panel's operand field.
  auto* sleep = clickLineForOperand<QLineEdit>(editor, 1);
  ASSERT_NE(sleep, nullptr);
  QTest::mouseClick(sleep, Qt::LeftButton);
  QTest::keyClick(sleep, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(sleep, Qt::Key_9);
  waitIdle(3);
  std::vector<Bytes> images = imagesWritten(3);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], imageOf({".ab: 0x41 0x42", "SLEEP 9", "PRESS_SK 5"}));
  EXPECT_EQ(images[0][0x3F8], 0x41) << "the block stands below its length and the count";
  EXPECT_EQ(images[0][0x3F9], 0x42);

  // Ctrl unticked on PRESS_SK 5: the menu of the modifier editor, as the pointer uses it.
  auto* modifiers = clickLineForOperand<QToolButton>(editor, 2);
  ASSERT_NE(modifiers, nullptr);
  bool clicked = false;
  const auto unticking = quvo::app::test::answerNext([&](QWidget* shown) {
    auto* menu = qobject_cast<QMenu*>(shown);
    if (menu == nullptr) return false;
    for (QAction* action : menu->actions()) {
      if (clicked || !action->text().startsWith("hidkey_L_Ctrl")) continue;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      clicked = true;
    }
    if (menu->isVisible()) menu->close();
    return true;
  });
  QTest::mouseClick(modifiers, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return clicked && unticking.closed(); }, 5s));
  waitIdle(3);
  images = imagesWritten(3);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1], imageOf({".ab: 0x41 0x42", "SLEEP 9", "PRESS_SK 4"}));
  EXPECT_EQ(images[1][2], 0x10);
  EXPECT_EQ(images[1][3], 0x04);
  EXPECT_EQ(editor.code()->text(2).trimmed(), "PRESS_SK hidkey_L_Alt");
}

// A tap never changes a block's bytes, also for text that a line cannot hold as characters (a
// line feed, a NUL, a quote before a comment mark, a byte-order mark) and for an empty block,
// which has no numbers form.
TEST_F(ScriptPageDevice, BadgeTapsKeepEveryBlocksBytes) {
  fw->set_script_slot(3, 1024, imageOf({".a: 0x48 0x00 0x0A 0x00 0x00 0x00",
                                        ".q: 0x61 0x00 0x22 0x00 0x3B 0x00 0x62 0x00 0xFF 0xFE 0x22 0x00 0x09 0x00",
                                        "MOV16 R0 q", "NOP"}));
  ScriptContext::get().scriptIndex = 3;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  QsciScintilla* code = editor.code();
  code->setFocus();
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 3, 4));
  QTest::keyClick(code, Qt::Key_End);
  QTest::keyClick(code, Qt::Key_Return);
  QTest::keyClicks(code, ".e: \"\"");
  ASSERT_EQ(editor.model().badges().size(), 3u) << code->text().toStdString();
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  const std::vector<DataBlockBadge> before = editor.model().badges();
  for (int round = 0; round < 4; ++round) {
    for (const DataBlockBadge& badge : before) {
      SCOPED_TRACE(badge.label.toStdString() + " round " + std::to_string(round));
      const int lines = code->lines();
      clickBadge(editor, badge.lineIndex);
      EXPECT_EQ(code->lines(), lines) << "the tap broke the line: " << code->text().toStdString();
      EXPECT_TRUE(editor.model().messages().empty()) << code->text(badge.lineIndex).toStdString();
      ASSERT_EQ(editor.model().badges().size(), before.size());
      EXPECT_EQ(editor.model().badges()[&badge - before.data()].bytes, badge.bytes)
          << code->text(badge.lineIndex).toStdString();
    }
  }
  waitIdle(3);
  EXPECT_TRUE(imagesWritten(3).empty());
}

// Replacing the whole text (an import, the recorder's transfer) is one edit: a listing that does
// not assemble is never accepted, so a Save after it writes the slot's own program, never the
// empty text the editor passed through.
TEST_F(ScriptPageDevice, AReplacedTextIsOneEditAndARefusedListingIsNeverSaved) {
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  const Bytes hello = stored(0);
  // A jump into the middle of an instruction: its generated label has no line.
  jsonFile = QByteArray(R"({"steps": [{"mode": 6, "values": [1]}, {"mode": 2, "values": [0, 1]}]})");
  p.importButton()->click();
  ASSERT_EQ(editor.code()->text(), "SLEEP 1\nJMP loc_0001\nEND");
  ASSERT_TRUE(editor.messageAt(1).has_value());
  QTest::mouseClick(p.saveButton(), Qt::LeftButton);
  waitIdle(0);
  std::vector<Bytes> images = imagesWritten(0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], hello) << "the slot keeps its program";
  EXPECT_EQ(stored(0), hello);

  // With Auto Save on: the refused import writes nothing; an accepted one writes one image.
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  p.importButton()->click();
  waitIdle(0);
  EXPECT_EQ(imagesWritten(0).size(), 1u);
  jsonFile = QByteArray(R"({"steps": [{"mode": 6, "values": [100]}]})");
  p.importButton()->click();
  ASSERT_EQ(editor.code()->text(), "SLEEP 100\nEND");
  waitIdle(0);
  images = imagesWritten(0);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1], imageOf({"SLEEP 100", "END"}));

  // The recorder's transfer.
  ScriptRecorder::inputStarted = true;
  ScriptRecorderWidget* recorder = recordKey(p, editor, 100, 150);
  ASSERT_NE(recorder, nullptr);
  recorder->transferButton()->click();
  waitIdle(0);
  images = imagesWritten(0);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[2], imageOf(editor.code()->text().split('\n')));
  p.recorderButton()->click();
}

// A program the page wrote reopens, with generated labels and without, as it was written and
// without a message, and Save writes the same bytes again: jumps to the end of the code, and code
// behind an END that a jump reaches.
TEST_F(ScriptPageDevice, AProgramThePageWroteReopensAndSavesUnchanged) {
  struct Case {
    QString program;
    QString labelled;  // the listing with generated labels
    QString raw;       // and without
  };
  const Case cases[] = {
      {".msg: \"Hi\"\nMOV16 R0 msg\nSLEEP 10\nJMP end\nNOP\n.end:",
       ".db_0000: 0x48 0x69\nMOV16 R0  1016\nSLEEP 10\nJMP loc_000a\nNOP\n.loc_000a:\n",
       ".db_0000: 0x48 0x69\nMOV16 R0  1016\nSLEEP 10\nJMP 0xA\nNOP\n"},
      {"JZ R0 end\nPRESS_GK hidkey_A\nSLEEP 10\nRELEASE_GK hidkey_A\n.end:",
       "JZ R0  loc_000a\nPRESS_GK hidkey_A\nSLEEP 10\nRELEASE_GK hidkey_A\n.loc_000a:\n",
       "JZ R0  0xA\nPRESS_GK hidkey_A\nSLEEP 10\nRELEASE_GK hidkey_A\n"},
      {"CALL sub\nEND\n.sub:\nPRESS_GK hidkey_A\nRET",
       "CALL loc_0004\nEND\n.loc_0004:\nPRESS_GK hidkey_A\nRET\n",
       "CALL 0x4\nEND\nPRESS_GK hidkey_A\nRET\n"},
  };
  ScriptContext::get().scriptIndex = 2;
  ScriptAssets& p = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.toStdString());
    editorLoaded().setCodeText(c.program);
    QTest::mouseClick(p.saveButton(), Qt::LeftButton);
    waitIdle(2);
    const Bytes saved = stored(2);
    ASSERT_EQ(saved, imageOf(c.program.split('\n')));
    for (const bool labels : {true, false}) {
      SCOPED_TRACE(labels ? "with labels" : "without labels");
      if (p.genJmpLabelBox()->isChecked() != labels)
        QTest::mouseClick(p.genJmpLabelBox(), Qt::LeftButton, {}, QPoint(8, p.genJmpLabelBox()->height() / 2));
      ASSERT_EQ(ScriptContext::get().genJmpLabel, labels);
      p.chooseSlot(0);
      editorLoaded();
      p.chooseSlot(2);
      ScriptEditor& again = editorLoaded();
      EXPECT_EQ(again.code()->text(), labels ? c.labelled : c.raw);
      EXPECT_TRUE(again.model().messages().empty()) << again.model().messages().front().message.toStdString();
      fw->set_script_slot(2, 1024, Bytes(1020, 0));
      QTest::mouseClick(p.saveButton(), Qt::LeftButton);
      EXPECT_EQ(p.message(), "");
      waitIdle(2);
      EXPECT_EQ(stored(2), saved);
    }
  }
}

// With Auto Save on, a jump written as a number is checked where its stored byte sends the device:
// SJMP 128 is the byte 0x80, a jump 128 bytes back, before the start of the code, though a line
// starts 128 bytes on; AJMP 0x100 is the byte 0, the start of its page.
TEST_F(ScriptPageDevice, AutoSaveChecksAJumpNumberWhereItsByteSendsTheDevice) {
  ScriptContext::get().scriptIndex = 2;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  QsciScintilla* code = editor.code();
  QStringList far{"SJMP 128"};
  for (int i = 0; i < 21; ++i) far << "MOV32 R0 0";
  far << "NOP";
  struct Case {
    QStringList program;
    std::optional<QString> message;  // of the jump's line
    Bytes written;                   // the head of the one image written; empty: none
  };
  const Case cases[] = {
      {far, "Jump to an invalid address(middle of an instruction)", {}},
      {{"NOP", "AJMP 0x100", "NOP"}, std::nullopt, {0x01, 0x04, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.front().toStdString());
    fw->set_script_slot(2, 1024, Bytes(1020, 0));
    QApplication::clipboard()->setText(c.program.join('\n'));
    QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 0, 4));
    QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(code->lines(), c.program.size());
    const int jumpLine = c.program.front() == "NOP" ? 1 : 0;
    EXPECT_EQ(editor.messageAt(jumpLine), c.message);
    waitIdle(2);
    const std::vector<Bytes> images = imagesWritten(2);
    if (c.written.empty()) {
      EXPECT_TRUE(images.empty()) << images.size() << " images written";
      continue;
    }
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Bytes(images[0].begin(), images[0].begin() + c.written.size()), c.written);
    ASSERT_EQ(editor.arrows()->arrowLayout().arrows.size(), 1u);
    EXPECT_EQ(editor.arrows()->arrowLayout().arrows[0], (JmpArrow{1, 0, 0}));
  }
}

// With Auto Save on, a jump typed key by key whose target is no line start, into an instruction
// or past the code, is underlined and never written; a slot the device holds with such a jump
// opens with its line underlined, and Save says why it writes nothing.
TEST_F(ScriptPageDevice, AutoSaveWritesNoJumpToWhereNoLineStarts) {
  const QString middle = "Jump to an invalid address(middle of an instruction)";
  const QString outOfRange = "Jump to an invalid address(out of range)";
  ScriptContext::get().scriptIndex = 3;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  QsciScintilla* code = editor.code();
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 0, 4));
  QTest::keyClicks(code, "MOV16 R0 0");
  QTest::keyClick(code, Qt::Key_Return);
  QTest::keyClicks(code, "JMP 2");
  ASSERT_EQ(code->text(), "MOV16 R0 0\nJMP 2");
  EXPECT_EQ(editor.messageAt(1), std::optional<QString>(middle));
  // Typed over: "JMP 0" on the way is a program, the jump past the code is none.
  QTest::keyClick(code, Qt::Key_Home);
  QTest::keyClick(code, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClicks(code, "JMP 0x100");
  ASSERT_EQ(code->text(), "MOV16 R0 0\nJMP 0x100");
  EXPECT_EQ(editor.messageAt(1), std::optional<QString>(outOfRange));
  waitIdle(3);
  const std::vector<Bytes> images = imagesWritten(3);
  ASSERT_FALSE(images.empty());
  for (const Bytes& image : images) {
    const Bytes head(image.begin(), image.begin() + std::min<std::size_t>(7, image.size()));
    EXPECT_NE(head, (Bytes{0x70, 4, 0, 0, 0x02, 0x00, 0x02})) << "the jump into MOV16 was written";
    EXPECT_NE(head, (Bytes{0x70, 4, 0, 0, 0x02, 0x01, 0x00})) << "the jump past the code was written";
  }
  EXPECT_EQ(stored(3), imageOf({"MOV16 R0 0", "JMP 0"})) << "the last program the assembler took";

  // The same jump in the slot as the device holds it.
  Bytes refused = *ScriptImage::layout({0x70, 4, 0, 0, 0x02, 0x00, 0x02}, {}, 1024);
  fw->set_script_slot(3, 1024, refused);
  p.chooseSlot(0);
  editorLoaded();
  p.chooseSlot(3);
  ScriptEditor& reopened = editorLoaded();
  EXPECT_EQ(reopened.code()->text(), "MOV16 R0  0\nJMP loc_0002\n");
  EXPECT_TRUE(reopened.messageAt(1).has_value());
  p.autoSaveBox()->setChecked(false);
  QTest::mouseClick(p.saveButton(), Qt::LeftButton);
  EXPECT_EQ(p.message(), "The script has errors: fix the underlined lines to save it");
  waitIdle(3);
  EXPECT_EQ(imagesWritten(3).size(), 0u);
}

// A program too long for its slot is never written, and every save of it says why in the page:
// Auto Save, the Save button, and the Save answer of the question on leaving, which keeps the
// user on the page with the text.
TEST_F(ScriptPageDevice, ASaveThatCannotWriteSaysWhyAndKeepsTheText) {
  const QString why = "Script too long: it needs 1026 bytes, the slot holds 1024";
  hooks.askUnsavedEdit = defaultScriptPageHooks().askUnsavedEdit;  // the application's question
  ScriptContext::get().scriptIndex = 2;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_NO_FATAL_FAILURE(clickAutoSave(p));
  // 510 SLEEP 1 and an END: 1021 bytes of code, and the slot's 5-byte end.
  QStringList lines;
  for (int i = 0; i < 510; ++i) lines << "SLEEP 1";
  lines << "END";
  QApplication::clipboard()->setText(lines.join('\n'));
  QsciScintilla* code = editor.code();
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 0, 4));
  QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(code->lines(), 511);
  EXPECT_TRUE(editor.model().messages().empty());
  EXPECT_EQ(p.message(), why) << "Auto Save";

  QTest::mouseClick(p.autoSaveBox(), Qt::LeftButton, {}, QPoint(8, p.autoSaveBox()->height() / 2));
  ASSERT_FALSE(ScriptContext::get().autoSave);
  p.findChild<QLabel*>("messageBar")->hide();
  QTest::mouseClick(p.saveButton(), Qt::LeftButton);
  EXPECT_EQ(p.message(), why) << "the Save button";

  // Another slot chosen: the question answered Save, as often as it is asked.
  p.findChild<QLabel*>("messageBar")->hide();
  int asked = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "unsavedScriptEdit" || !box->isVisible()) return;
    ++asked;
    QTest::mouseClick(box->findChild<QPushButton*>("save"), Qt::LeftButton);
  });
  answer.start(20);
  p.slotChooser()->setCurrentIndex(0);
  emit p.slotChooser()->activated(0);
  answer.stop();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(p.editor(), &editor) << "the page left the text";
  EXPECT_EQ(code->lines(), 511);
  EXPECT_EQ(ScriptContext::get().scriptIndex, 2);
  EXPECT_EQ(p.slotChooser()->currentData().toInt(), 2);
  EXPECT_EQ(p.message(), why) << "the question's Save";
  waitIdle(2);
  EXPECT_TRUE(fw->page_writes(0x1A, 2).empty());
}

TEST_F(ScriptPageDevice, SwitchingSlotsAndSavingBeforeTheNewTextAssemblesWritesNothing) {
  ScriptAssets& p = open();
  editorLoaded();
  hidsim::FirmwareModel::Fault slow;
  slow.delay = 400ms;
  fw->set_fault(0x1A, 2, slow);
  p.chooseSlot(2);
  EXPECT_FALSE(p.editor()->loaded());
  p.saveButton()->click();
  SaveAction::instance().invoke();
  ScriptEditor& editor = editorLoaded();
  EXPECT_EQ(editor.index(), 2);
  process_events_until([] { return false; }, 100ms);
  EXPECT_TRUE(fw->page_writes(0x1A, 2).empty());
  EXPECT_TRUE(fw->page_writes(0x1A, 0).empty());
}

// With Auto Save off, an accepted edit is not lost without a word: picking a slot or leaving the
// page asks to save, discard or stay. An edit that changes no program, or one undone, asks nothing.
TEST_F(ScriptPageDevice, LeavingAnUnsavedEditAsksToSaveDiscardOrStay) {
  ScriptAssets& p = open();
  ScriptEditor& first = editorLoaded();
  const QString loaded = first.code()->text();
  EXPECT_TRUE(p.mayLeave());
  first.code()->append("; only a comment");
  process_events_until([] { return false; }, 20ms);
  EXPECT_TRUE(p.mayLeave());
  typeAt(first, 0, "NOP\n");
  first.code()->undo();
  process_events_until([] { return false; }, 20ms);
  EXPECT_TRUE(p.mayLeave());
  EXPECT_EQ(unsavedAsks, 0);

  typeAt(first, 0, "SLEEP 50\n");
  unsavedAnswer = UnsavedEditAnswer::stay;
  // Slot 1 picked in the chooser.
  p.slotChooser()->setCurrentIndex(1);
  emit p.slotChooser()->activated(1);
  EXPECT_EQ(unsavedAsks, 1);
  EXPECT_EQ(slotShownWhileAsking, 0) << "the chooser showed the new slot while asking";
  EXPECT_EQ(p.editor(), &first) << "the edit stays on screen";
  EXPECT_TRUE(first.code()->text().startsWith("SLEEP 50\n"));
  EXPECT_EQ(p.slotChooser()->currentData().toInt(), 0);
  EXPECT_EQ(ScriptContext::get().scriptIndex, 0);
  EXPECT_FALSE(p.mayLeave()) << "asked again, and stays again";
  EXPECT_EQ(unsavedAsks, 2);

  unsavedAnswer = UnsavedEditAnswer::discard;
  p.chooseSlot(1);
  EXPECT_EQ(unsavedAsks, 3);
  editorLoaded();
  EXPECT_EQ(p.editor()->index(), 1);
  EXPECT_TRUE(fw->page_writes(0x1A, 0).empty()) << "a discarded edit is not written";

  p.chooseSlot(0);
  EXPECT_EQ(unsavedAsks, 3) << "nothing was edited in slot 1";
  ScriptEditor& again = editorLoaded();
  EXPECT_EQ(again.code()->text(), loaded) << "the discarded line is gone";
  typeAt(again, 0, "SLEEP 50\n");
  unsavedAnswer = UnsavedEditAnswer::save;
  EXPECT_TRUE(p.mayLeave());
  EXPECT_EQ(unsavedAsks, 4);
  waitIdle(0);
  EXPECT_EQ(stored(0), imageOf({"SLEEP 50", "PRESS_GK hidkey_A", "SLEEP 20", "RELEASE_GK hidkey_A"}));
  EXPECT_TRUE(p.mayLeave());
  EXPECT_EQ(unsavedAsks, 4) << "saved: nothing more to ask";
}

// An edit that does not assemble is not lost without a word either: leaving asks, and the
// question's Save says why it cannot write and keeps the user on the text. A slot that opens with
// a message asks nothing until it is edited.
TEST_F(ScriptPageDevice, LeavingAnEditThatDoesNotAssembleAsks) {
  ScriptContext::get().scriptIndex = 2;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  QsciScintilla* code = editor.code();
  QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, lineSpot(editor, 0, 4));
  QTest::keyClicks(code, "PRESS_GK hid");
  ASSERT_TRUE(editor.messageAt(0).has_value());
  auto pick = [&](int slot) {
    p.slotChooser()->setCurrentIndex(p.slotChooser()->findData(slot));
    emit p.slotChooser()->activated(p.slotChooser()->currentIndex());
  };
  unsavedAnswer = UnsavedEditAnswer::save;
  pick(0);
  EXPECT_EQ(unsavedAsks, 1);
  EXPECT_EQ(p.editor(), &editor) << "the page left the text";
  EXPECT_EQ(code->text(), "PRESS_GK hid");
  EXPECT_EQ(p.message(), "The script has errors: fix the underlined lines to save it");
  unsavedAnswer = UnsavedEditAnswer::discard;
  pick(0);
  EXPECT_EQ(unsavedAsks, 2);
  EXPECT_EQ(editorLoaded().index(), 0);
  waitIdle(2);
  EXPECT_TRUE(fw->page_writes(0x1A, 2).empty());

  fw->set_script_slot(3, 1024, *ScriptImage::layout({0x70, 4, 0, 0, 0x02, 0x00, 0x02}, {}, 1024));
  pick(3);
  ScriptEditor& refused = editorLoaded();
  ASSERT_FALSE(refused.model().messages().empty());
  EXPECT_TRUE(p.mayLeave());
  typeAt(refused, 0, "NOP\n");
  unsavedAnswer = UnsavedEditAnswer::stay;
  EXPECT_FALSE(p.mayLeave());
  EXPECT_EQ(unsavedAsks, 3);
}

TEST_F(ScriptPageDevice, AnImageWithAnUnassignedOpcodeShowsItsErrorAndThePageStaysUsable) {
  ScriptContext::get().scriptIndex = 1;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  EXPECT_EQ(editor.errorText(), "Invalid opcode: 15");
  EXPECT_TRUE(editor.code()->isReadOnly());
  EXPECT_EQ(editor.code()->text(), "");
  p.saveButton()->click();  // nothing belongs to this slot
  p.chooseSlot(0);
  EXPECT_EQ(editorLoaded().code()->text(), "PRESS_GK hidkey_A\nSLEEP 20\nRELEASE_GK hidkey_A\n");
  process_events_until([] { return false; }, 100ms);
  EXPECT_TRUE(fw->page_writes(0x1A, 1).empty());
}

// An import repairs a slot whose image is no script: the listing comes in whole with the rename,
// and Save writes it. While the script has not arrived, the import changes nothing and says so.
TEST_F(ScriptPageDevice, AnImportRepairsAnUnreadableSlot) {
  ScriptContext::get().scriptIndex = 1;
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_EQ(editor.errorText(), "Invalid opcode: 15");
  jsonFile = QByteArray(R"({"name": "ab", "steps": [{"mode": 16, "values": [1]}, {"mode": 6, "values": [100]}]})");
  p.importButton()->click();
  EXPECT_EQ(editor.code()->text(), "PRESS_SK hidkey_L_Ctrl\nSLEEP 100\nEND");
  EXPECT_FALSE(editor.code()->isReadOnly());
  EXPECT_EQ(editor.errorText(), "");
  EXPECT_EQ(p.slotChooser()->currentText(), "ab");
  QTest::mouseClick(p.saveButton(), Qt::LeftButton);
  waitIdle(1);
  EXPECT_EQ(stored(1), imageOf({"PRESS_SK 1", "SLEEP 100", "END"}));

  hidsim::FirmwareModel::Fault slow;
  slow.delay = 2s;
  fw->set_fault(0x1A, 2, slow);
  p.chooseSlot(2);
  ASSERT_FALSE(p.editor()->loaded());
  fw->clear_requests();
  jsonFile = QByteArray(R"({"name": "cd", "steps": [{"mode": 6, "values": [1]}]})");
  p.importButton()->click();
  EXPECT_EQ(p.message(), "Fail to import json: the script of the slot is not loaded yet");
  EXPECT_NE(p.slotChooser()->currentText(), "cd");
  EXPECT_EQ(nameText(names(*fw)[2]), "Zeros") << "no rename sent";
  EXPECT_EQ(editorLoaded().code()->text(), "");
}

TEST_F(ScriptPageDevice, ASilentReadKeepsTheProgressAndTheNextPanelStillReads) {
  fw->set_fault(0x1A, 3, hidsim::FirmwareModel::Fault::silence(-1));
  ScriptContext::get().scriptIndex = 3;
  ScriptAssets& p = open();
  ScriptEditor* silent = p.editor();
  ASSERT_TRUE(ScriptEditor::reading().has_value());
  process_events_until([] { return false; }, 300ms);
  EXPECT_FALSE(silent->loaded());
  p.chooseSlot(0);  // waits for the silent read to give up, then reads
  EXPECT_TRUE(process_events_until([&] { return p.editor()->loaded(); }, 60s));
  EXPECT_EQ(p.editor()->code()->text(), "PRESS_GK hidkey_A\nSLEEP 20\nRELEASE_GK hidkey_A\n");
}

// A transfer the device does not acknowledge says so in the application's words.
TEST_F(ScriptPageDevice, AFailedTransferShowsSaveFailed) {
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  hidsim::FirmwareModel::Fault fault;
  fault.skip_requests = 10;
  fault.silent = 1;
  fw->set_fault(0x1A, 0, fault);
  typeAt(editor, 0, "NOP\n");
  p.saveButton()->click();
  EXPECT_TRUE(process_events_until([&] { return p.message() == "Save Failed"; }, 60s));
  waitIdle(0);
}

TEST_F(ScriptPageDevice, RenameSendsTheNameAndATooLongNameIsRefused) {
  ScriptContext::get().scriptIndex = 3;
  ScriptAssets& p = open();
  dialogAnswer = "Macro";
  p.renameButton()->click();
  EXPECT_EQ(dialogInitial, "Script 3");
  EXPECT_EQ(p.slotChooser()->itemText(3), "Macro");
  EXPECT_EQ(configChanges, 1);
  ASSERT_TRUE(process_events_until([&] { return nameText(names(*fw)[3]) == "Macro"; }, 20s));

  dialogAnswer = "Sixteen chars!!!";  // one character more than the record holds
  p.renameButton()->click();
  EXPECT_EQ(p.slotChooser()->itemText(3), "Macro");
  dialogAnswer.reset();  // cancelled: nothing happens
  p.renameButton()->click();
  EXPECT_EQ(configChanges, 2);
  process_events_until([] { return false; }, 200ms);
  EXPECT_EQ(nameText(names(*fw)[3]), "Macro");
}

TEST_F(ScriptPageDevice, JsonImportFillsTheEditorAndRenamesTheSlot) {
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  jsonFile = QByteArray(R"({"name": "ab", "steps": [{"mode": 16, "values": [1]}, {"mode": 6, "values": [100]},
                            {"mode": 0, "values": []}]})");
  p.importButton()->click();
  EXPECT_EQ(editor.code()->text(), "PRESS_SK hidkey_L_Ctrl\nSLEEP 100\nEND");
  EXPECT_EQ(p.slotChooser()->itemText(0), "ab");
  EXPECT_EQ(page->editor(), &editor) << "the imported listing stays on screen";
  EXPECT_EQ(configChanges, 1);
  ASSERT_TRUE(process_events_until([&] { return nameText(names(*fw)[0]) == "ab"; }, 20s));

  const QString before = editor.code()->text();
  const std::vector<std::pair<QByteArray, QString>> failures{
      {R"({"steps": [{"mode": 13, "values": [16]}]})",
       "Fail to import json: Fail to parse instr: {mode: 13, values: [16]}, Invalid oprands"},
      {R"({"steps": [{"mode": 6, "values": [256]}]})",
       "Fail to import json: Invalid oprand value: 256 in {mode: 6, values: [256]}"},
  };
  for (const auto& [file, message] : failures) {
    jsonFile = file;
    p.importButton()->click();
    EXPECT_EQ(p.message(), message);
    EXPECT_EQ(editor.code()->text(), before);
  }
  jsonFile = QByteArray("{not json");
  p.importButton()->click();
  EXPECT_TRUE(p.message().startsWith("Fail to import json: ")) << p.message().toStdString();
  EXPECT_EQ(editor.code()->text(), before);
  jsonFile.reset();
  p.importButton()->click();  // cancelled
  EXPECT_EQ(editor.code()->text(), before);
}

TEST_F(ScriptPageDevice, CompletionBadgesAndTheInstructionPanelEditTheCode) {
  open();
  ScriptEditor& editor = editorLoaded();
  editor.setCodeText(".ab: 0x41 0x42\nNOP\n");
  ASSERT_EQ(editor.model().badges().size(), 1u);
  EXPECT_EQ(editor.code()->markersAtLine(0), 1 << static_cast<int>(AssemblyDefineBytesType::hex));
  clickBadge(editor, 0);
  EXPECT_EQ(editor.code()->text(0), ".ab: \"AB\"\n");
  EXPECT_EQ(editor.code()->markersAtLine(0), 1 << static_cast<int>(AssemblyDefineBytesType::gbk));

  editor.code()->setFocus();
  editor.code()->setCursorPosition(2, 0);
  QTest::keyClicks(editor.code(), "jm");
  QuvoAsmCodeAutocompleteListView* popup = editor.completion();
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->prompts().front().word, "JMP");
  QTest::keyClick(editor.code(), Qt::Key_Return);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(editor.code()->text(2), "JMP");

  editor.replaceLine("PRESS_SK 5", true);
  ASSERT_TRUE(editor.currentLine().has_value());
  EXPECT_EQ(editor.currentLine()->text, "PRESS_SK 5");
  EXPECT_EQ(editor.code()->text(2), "PRESS_SK 5");
  EXPECT_EQ(editor.code()->text(), ".ab: \"AB\"\nNOP\nPRESS_SK 5") << "only the cursor line was replaced";
  editor.code()->setCursorPosition(1, 0);
  EXPECT_EQ(editor.currentLine()->text, "NOP");
}

// An operand written as a label shows what the label stands for (a data block's address, a jump's
// offset), and keeps its label when another operand of the line changes.
TEST_F(ScriptPageDevice, TheInstructionPanelShowsWhatALabelStandsFor) {
  open();
  ScriptEditor& editor = editorLoaded();
  editor.setCodeText(".a: 1 2 3\n.top:\nNOP\nMOV16 R0 a\nSJMP top\n");
  ASSERT_TRUE(editor.model().messages().empty());
  auto* offset = clickLineForOperand<QLineEdit>(editor, 4);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->text(), "-5");
  auto* reg = clickLineForOperand<QComboBox>(editor, 3);
  ASSERT_NE(reg, nullptr);
  auto* address = editor.findChild<QLineEdit*>("oprand1");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->text(), "1015");
  reg->setCurrentIndex(reg->findText("R1"));
  emit reg->activated(reg->currentIndex());
  EXPECT_EQ(editor.code()->text(3).trimmed(), "MOV16 R1  a");
  EXPECT_TRUE(editor.model().messages().empty());
}

// Typing an operand key by key keeps the field and its focus; each key writes the whole
// instruction, with the operands typed before it.
TEST_F(ScriptPageDevice, TypingIntoOperandFieldsKeepsTheFieldAndWritesEveryOperand) {
  open();
  ScriptEditor& editor = editorLoaded();
  struct Case {
    QString line;
    std::vector<QString> typed;  // per operand field, in order
    std::vector<std::int64_t> operands;
  };
  const std::vector<Case> cases{{"SLEEP 1", {"25"}, {25}}, {"TB_XY 0 0", {"120", "-35"}, {120, -35}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    editor.setCodeText("NOP\n" + c.line + "\n");
    editor.code()->setFocus();
    editor.code()->setCursorPosition(1, 0);
    ASSERT_TRUE(process_events_until([&] { return editor.findChild<QLineEdit*>("oprand0") != nullptr; }, 5s));
    for (std::size_t k = 0; k < c.typed.size(); ++k) {
      QPointer<QLineEdit> field = editor.findChild<QLineEdit*>(QStringLiteral("oprand%1").arg(k));
      ASSERT_TRUE(field);
      QTest::mouseClick(field, Qt::LeftButton);
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      for (QChar ch : c.typed[k]) {
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        process_events_until([] { return false; }, 20ms);  // deferred rebuilds would run here
        ASSERT_TRUE(field) << "the field was rebuilt";
        ASSERT_EQ(QApplication::focusWidget(), field.data());
      }
      EXPECT_EQ(field->text(), c.typed[k]);
    }
    const std::optional<Instr> written = parsedInstr(editor.code()->text(1).trimmed());
    ASSERT_TRUE(written.has_value()) << editor.code()->text(1).toStdString();
    EXPECT_EQ(written->oprands, c.operands);
    // Another line shows its own operands: the panel follows the cursor again.
    editor.code()->setCursorPosition(0, 0);
    ASSERT_TRUE(process_events_until([&] { return editor.findChild<QLineEdit*>("oprand0") == nullptr; }, 5s));
  }
}

// The jump arrows stand inside the editor's frame, their heads on the target line pointing right,
// at the code.
TEST_F(ScriptPageDevice, JumpArrowsPointAtTheCodeInsideTheEditorFrame) {
  fw->set_script_slot(3, 1024, imageOf({".top:", "NOP", "NOP", "SJMP top"}));
  ScriptContext::get().scriptIndex = 3;
  open();
  ScriptEditor& editor = editorLoaded();
  ASSERT_EQ(editor.code()->text(), ".loc_0000:\nNOP\nNOP\nSJMP loc_0000\n");
  process_events_until([] { return false; }, 50ms);
  const QImage shot = page->grab().toImage();
  const QColor red = QColor::fromRgba(jmpArrowColour(0));
  auto isRed = [&](int x, int y) {
    const QColor c = shot.pixelColor(x, y);
    return std::abs(c.red() - red.red()) + std::abs(c.green() - red.green()) + std::abs(c.blue() - red.blue()) < 60;
  };
  // The frame drawn around the code: the editor's own, or the nearest around it.
  QFrame* frame = nullptr;
  for (QWidget* w = editor.code(); w != nullptr && frame == nullptr; w = w->parentWidget()) {
    auto* framed = qobject_cast<QFrame*>(w);
    if (framed != nullptr && framed->frameWidth() > 0) frame = framed;
  }
  ASSERT_NE(frame, nullptr);
  const QRect inside = QRect(frame->mapTo(page.get(), QPoint(0, 0)), frame->size())
                           .adjusted(frame->frameWidth(), frame->frameWidth(), -frame->frameWidth(), -frame->frameWidth());
  int drawn = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (isRed(x, y)) {
        ++drawn;
        EXPECT_TRUE(inside.contains(x, y)) << x << "," << y << " outside the editor's frame";
      }
  ASSERT_GT(drawn, 20);
  // The head: widest at the target line, narrowing towards the right end, which meets the code.
  const int y = qRound(editor.arrows()->mapTo(page.get(), QPointF(0, editor.arrows()->lineY(0))).y());
  auto rightmost = [&](int row) {
    int found = -1;
    for (int x = 0; x < shot.width(); ++x)
      if (isRed(x, row)) found = x;
    return found;
  };
  const int tip = rightmost(y);
  const int codeLeft = editor.code()->mapTo(page.get(), QPoint(0, 0)).x();
  EXPECT_GE(tip, codeLeft - 2) << "the head does not reach the code";
  EXPECT_LT(rightmost(y - 3), tip);
  EXPECT_LT(rightmost(y + 3), tip);
}

TEST_F(ScriptPageDevice, JumpArrowsAndSidePanels) {
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  editor.setCodeText(".top:\nNOP\nSJMP top\nNOP\nJMP top\n");
  const JmpArrowLayout& arrows = editor.arrows()->arrowLayout();
  ASSERT_EQ(arrows.arrows.size(), 2u);
  EXPECT_EQ(arrows.arrows[0], (JmpArrow{2, 0, 0}));
  EXPECT_EQ(arrows.arrows[1], (JmpArrow{4, 0, 1}));
  EXPECT_EQ(editor.arrows()->width(), 32);
  EXPECT_LT(editor.arrows()->lineY(0), editor.arrows()->lineY(2));

  p.recorderButton()->click();
  EXPECT_EQ(ScriptContext::get().tools.value(), 1);
  auto* recorder = editor.findChild<ScriptRecorderWidget*>();
  ASSERT_NE(recorder, nullptr);
  p.recorderButton()->click();
  EXPECT_EQ(ScriptContext::get().tools.value(), -1);
  ScriptContext::get().tools.set(0);  // the hex view (its button shows in developer mode only)
  process_events_until([] { return false; }, 50ms);
  EXPECT_EQ(editor.findChild<ScriptRecorderWidget*>(), nullptr);
  HexView* hex = editor.findChild<HexView*>();
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->hexModel()->rowCount(), 64);
}

TEST_F(ScriptPageDevice, RecorderTransferReplacesTheEditorText) {
  ScriptRecorder::inputStarted = true;  // events are handed to the recorder directly
  ScriptAssets& p = open();
  ScriptEditor& editor = editorLoaded();
  ScriptRecorderWidget* recorder = recordKey(p, editor, 100, 400);
  ASSERT_NE(recorder, nullptr);
  recorder->transferButton()->click();
  EXPECT_EQ(editor.code()->text(), "PRESS_GK hidkey_B\nSLEEP_U16 300\nRELEASE_GK hidkey_B\n");
  p.recorderButton()->click();
  EXPECT_EQ(ScriptRecorder::current, nullptr) << "closing the panel ends its recorder";
}

}  // namespace
}  // namespace quvo::app::scripts
