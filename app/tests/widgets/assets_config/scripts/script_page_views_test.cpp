// The views of the script page without a device: completion, highlighting, jump-arrow lanes,
// gutter texts, the hex view, data-block badges, the instruction panel and the recorder panel.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "utilitys/scripts/code_asm_prompt.h"
#include "utilitys/scripts/quvoasm_language.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_recorder.h"
#include "widgets/assets_config/scripts/instr_panel.h"
#include "widgets/assets_config/scripts/instr_panel_model.h"
#include "widgets/assets_config/scripts/script_editor_model.h"
#include "widgets/assets_config/scripts/script_recorder_widget.h"
#include "widgets/assets_config/scripts/script_views.h"
#include "widgets/common/controls.h"
#include "widgets/common/single_key_capture.h"

#include "../../../utilitys/scripts/qstring_print.h"

namespace quvo::app::scripts {
namespace {

// Reduces prompts to their words without sorting or dropping duplicates, so a comparison with an
// expected list checks the order of the candidates as well as which ones were found.
QStringList words(const std::vector<CodeAsmPrompt>& prompts) {
  QStringList out;
  for (const CodeAsmPrompt& p : prompts) out.push_back(p.word);
  return out;
}

TEST(ScriptPageCompletion, FragmentsGiveCandidatesInListOrder) {
  // Pins the size of the whole prompt table. A prompt added or removed changes this number, and
  // the 71 further down too if its word holds the letters of that fragment in order.
  ASSERT_EQ(quvoasmPrompts().size(), 446u);
  struct Case {
    const char* fragment;
    QStringList expected;
  };
  // Matching ignores case, but a word typed exactly is no longer offered: "jmp" still lists JMP,
  // while "JMP" leaves it out. The letters need not be adjacent, only in order, so "pgk" finds P,
  // G and K spread over PRESS_GK.
  const std::vector<Case> cases{
      {"jmp", {"JMP", "SJMP", "AJMP", "JMP_TO_SCRIPT"}},
      {"JMP", {"SJMP", "AJMP", "JMP_TO_SCRIPT"}},
      {"pgk", {"PRESS_GK", "PRESS_GK_VAL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(completeQuvoasm(QString::fromLatin1(c.fragment))), c.expected) << c.fragment;

  // The final "a" may sit anywhere after "hidkey_", which is why hidkey_UsbPostFail (the a of
  // Fail) comes first and hidkey_R_Meta last. An exact match in another case gets no priority:
  // hidkey_A stays second, in list order.
  const std::vector<CodeAsmPrompt> keys = completeQuvoasm("hidkey_a");
  ASSERT_EQ(keys.size(), 71u);
  EXPECT_EQ(keys.front().word, "hidkey_UsbPostFail");
  EXPECT_EQ(keys[1].word, "hidkey_A");
  EXPECT_EQ(keys.back().word, "hidkey_R_Meta");
  for (const CodeAsmPrompt& p : keys) EXPECT_EQ(p.kind, "hid_key") << p.word.toStdString();

  // Emphasis needs the fragment as one unbroken piece of the word. The scattered match of "pgk" is
  // a valid candidate but has nothing to emphasise.
  EXPECT_FALSE(promptEmphasis("PRESS_GK", "pgk").has_value());
  EXPECT_EQ(promptEmphasis("JMP_TO_SCRIPT", "jmp"), std::make_pair(0, 3));
}

TEST(ScriptPageCompletion, FragmentLeftOfTheCursor) {
  struct Case {
    const char* line;
    int cursor;
    std::optional<QString> fragment;
  };
  // The cursor is the number of characters to its left, and text to its right is not part of the
  // fragment: 5 in "PRESS_GK hid" gives "PRESS". The run is followed leftwards and stops at a
  // space, so 12 in the same line gives only "hid".
  const std::vector<Case> cases{
      {"  jm", 4, "jm"},      {"MOV R1", 6, std::nullopt},  // a digit ends the run
      {"PRESS_GK hid", 12, "hid"}, {"PRESS_GK hid", 5, "PRESS"},
      {"", 0, std::nullopt},  {".d: \"ab", 7, "ab"},             // no quote after the cursor
      {".d: \"ab\"", 7, std::nullopt},                            // inside quotes
      {"x.mem", 5, std::nullopt},                                 // member name
      {".start", 6, "start"},                                     // the line's first "."
  };
  for (const Case& c : cases)
    EXPECT_EQ(completionFragment(QString::fromLatin1(c.line), c.cursor), c.fragment) << c.line << " @" << c.cursor;
}

TEST(ScriptPageCompletion, PopupSizeAndScroll) {
  // A row is 26 high and the frame adds 2, so 2 rows need 2 * 26 + 2 = 54 and 5 rows need 132. Six
  // rows would need 158 and are capped at 152, which leaves 150 for the rows themselves.
  EXPECT_EQ(autocompletePreferredSize(2), QSize(250, 54));
  EXPECT_EQ(autocompletePreferredSize(5), QSize(250, 132));
  EXPECT_EQ(autocompletePreferredSize(6), QSize(250, 152));
  EXPECT_EQ(autocompletePreferredSize(40), QSize(250, 152));
  // With equal rows of 26, row n spans n * 26 to (n + 1) * 26. The arguments after the row and
  // this function are the current offset, the visible height and the largest offset.
  auto h = [](int) { return 26; };
  // Row 7 spans 182 to 208 and the visible part is 0 to 150, so the offset grows to 58.
  EXPECT_EQ(autoScrollOffset(7, h, 0, 150, 500), 208 - 150);  // below: its bottom at the bottom edge
  EXPECT_EQ(autoScrollOffset(2, h, 100, 150, 500), 51);       // above: its top 1 below the top edge
  // Row 3 spans 78 to 104, inside the visible 50 to 200. No value means that the list must stay
  // where it is, which differs from an offset of 0.
  EXPECT_EQ(autoScrollOffset(3, h, 50, 150, 500), std::nullopt);
  EXPECT_EQ(autoScrollOffset(9, h, 0, 150, 0), std::nullopt);  // everything fits

  QuvoAsmCodeAutocompleteListView list;
  list.setPrompts("jmp", completeQuvoasm("jmp"));
  EXPECT_EQ(list.size(), QSize(250, 106));
  EXPECT_EQ(list.currentRow(), 0);
  list.moveSelection(5);
  // There are four candidates, so five steps down from row 0 stop at the last row. Wrapping round
  // would have ended on row 1.
  EXPECT_EQ(list.currentRow(), 3);
}

// The chosen entry is orange to its corners, except where the list itself ends: the top of the
// first entry and the bottom of the last are rounded.
TEST(ScriptPageCompletion, ChosenEntryRoundsOnlyTheListEnds) {
  QuvoAsmCodeAutocompleteListView list;
  list.setPrompts("jmp", completeQuvoasm("jmp"));
  list.show();
  struct Corners {
    int row;
    bool top, bottom;  // whether the corners there are square
  };
  // The four entries of "jmp" give one first row, one middle row and one last row to compare; the
  // middle one must be square at all four corners.
  for (const Corners& c : {Corners{0, false, true}, {1, true, true}, {3, true, false}}) {
    SCOPED_TRACE(c.row);
    list.setCurrentRow(c.row);
    // The picture is taken from the viewport because visualRect gives viewport coordinates, and
    // after the row is chosen because the colour depends on the selection.
    const QImage shot = list.viewport()->grab().toImage();
    const QRect r = list.visualRect(list.model()->index(c.row, 0));
    auto orange = [&](QPoint p) { return shot.pixelColor(p) == QColor(0xFF, 0x8C, 0x00); };
    // Shows that the row really is painted orange. Without this, a corner of another colour could
    // just mean that the row was never highlighted.
    EXPECT_TRUE(orange(QPoint(r.left() + 2, r.center().y())));  // left of the text
    EXPECT_EQ(orange(r.topLeft()), c.top);
    EXPECT_EQ(orange(r.topRight()), c.top);
    EXPECT_EQ(orange(r.bottomLeft()), c.bottom);
    EXPECT_EQ(orange(r.bottomRight()), c.bottom);
  }
}

TEST(ScriptPageHighlighting, TokensOfALine) {
  using T = QuvoasmToken;
  struct Case {
    const char* line;
    std::vector<QuvoasmSpan> spans;
  };
  // A span is start, length and token; text without a token, such as spaces or hidkey_A after
  // PRESS_GK, yields no span. The escaped quote does not end the string at 6, which runs for 6
  // characters. A doctag splits its comment in three: 3 characters at 13, 5 at 16 and 2 at 21.
  const std::vector<Case> cases{
      {"MOV R1 0x1F ; copy", {{0, 3, T::keyword}, {4, 2, T::builtIn}, {7, 4, T::number}, {12, 6, T::comment}}},
      {".msg: \"a\\\"b\" // TODO: x",
       {{0, 5, T::symbol}, {6, 6, T::string}, {13, 3, T::comment}, {16, 5, T::doctag}, {21, 2, T::comment}}},
      {"#define @12 jmp", {{0, 15, T::meta}}},
      {"sleep @3", {{0, 5, T::keyword}, {6, 2, T::subst}}},
      {"PRESS_GK hidkey_A", {{0, 8, T::keyword}}},
      {"END", {{0, 3, T::keyword}}},
      {"  end ; done", {{2, 3, T::keyword}, {6, 6, T::comment}}},
  };
  for (const Case& c : cases) {
    bool inComment = false;
    EXPECT_EQ(highlightQuvoasmLine(QString::fromUtf8(c.line), inComment), c.spans) << c.line;
    EXPECT_FALSE(inComment);
  }
  // The flag carries an open block comment from one line to the next, so lines must be highlighted
  // in order with the same variable. The first call leaves it set, and the second starts inside
  // the comment and clears it at the closing mark.
  bool inComment = false;
  EXPECT_EQ(highlightQuvoasmLine("NOP /* open", inComment),
            (std::vector<QuvoasmSpan>{{0, 3, T::keyword}, {4, 7, T::comment}}));
  EXPECT_TRUE(inComment);
  EXPECT_EQ(highlightQuvoasmLine("still */ NOP", inComment),
            (std::vector<QuvoasmSpan>{{0, 8, T::comment}, {9, 3, T::keyword}}));
  EXPECT_FALSE(inComment);
}

TEST(ScriptPageArrows, LanesOfJumps) {
  struct Case {
    const char* name;
    std::vector<JmpSpan> jumps;
    std::vector<JmpArrow> arrows;
    int width;
  };
  // A jump is given as lower line, higher line and whether it goes backward; an arrow is start
  // line, end line and lane. Hence {4, 9, true} becomes an arrow from 9 to 4. The inner of two
  // nested jumps gets lane 0 and is listed first, while jumps that only share an end line can use
  // the same lane.
  const std::vector<Case> cases{
      {"no jumps", {}, {}, 32},
      {"nested", {{1, 8, false}, {2, 5, false}}, {{2, 5, 0}, {1, 8, 1}}, 32},
      {"one after the other", {{1, 3, false}, {3, 6, false}}, {{1, 3, 0}, {3, 6, 0}}, 32},
      {"backward", {{4, 9, true}}, {{9, 4, 0}}, 32},
      {"own line", {{5, 5, true}}, {{5, 5, 0}}, 32},
  };
  for (const Case& c : cases) {
    const JmpArrowLayout layout = buildJmpArrows(c.jumps);
    EXPECT_EQ(layout.arrows, c.arrows) << c.name;
    EXPECT_EQ(layout.width, c.width) << c.name;
  }
  // Builds eight jumps, each enclosing the one before, from 10-20 out to 3-27. None can share a
  // lane, so lanes 0 to 7 are used and the width grows beyond the 32 that suffices for two lanes.
  std::vector<JmpSpan> stacked;
  for (int i = 0; i < 8; ++i) stacked.push_back({10 - i, 20 + i, false});
  const JmpArrowLayout wide = buildJmpArrows(stacked);
  EXPECT_EQ(wide.maxLane, 7);
  EXPECT_EQ(wide.width, 40);
  // Colours repeat, so a number past the end of the palette is still valid. Equal colours do not
  // imply equal numbers even within one round.
  EXPECT_EQ(jmpArrowColour(36), jmpArrowColour(0));
  EXPECT_EQ(jmpArrowColour(29), jmpArrowColour(12));  // brown again
}

TEST(ScriptPageGutterAndHex, TextsAndRows) {
  // Addresses are padded to four hex digits and grow when they need more. The gutter likewise
  // reserves at least 6 digits: 12 gives 6, 1234567 gives 7.
  EXPECT_EQ(asmAddrText(0x10), "0x0010");
  EXPECT_EQ(asmAddrText(0x1abcd), "0x1ABCD");
  EXPECT_EQ(gutterDigits(12), 6);
  EXPECT_EQ(gutterDigits(1234567), 7);

  HexTableModel model;
  // One byte more than a row of 16, so the second row holds a single byte, 0xA0 + 16 = 0xB0, and
  // its other cells must be empty text.
  Bytes bytes(17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  model.setBytes(bytes);
  ASSERT_EQ(model.rowCount(), 2);
  // Column 0 is the address, so the byte at offset i stands in column i % 16 + 1 and the heading
  // of column 16 is 0F.
  ASSERT_EQ(model.columnCount(), 17);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Addr");
  EXPECT_EQ(model.headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), "0F");
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "a0");
  EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "0010");
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), "b0");
  EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), "");

  // The view follows this state object: setting new bytes refills its model at once, with no call
  // on the view and no event loop run. Declared before the view, the state is destroyed after it.
  StateData<Bytes> data{Bytes{1, 2}};
  HexView view(data);
  EXPECT_EQ(view.hexModel()->rowCount(), 1);
  data.set(bytes);
  EXPECT_EQ(view.hexModel()->rowCount(), 2);
}

TEST(ScriptPageBadges, TapCyclesTheKinds) {
  DataBlockBadge badge{0, "ab", AssemblyDefineBytesType::hex, {0x41, 0x42}};
  // Starts from hex and returns to it after four taps. The same two bytes 0x41 0x42 read as the
  // text AB, as the single little-endian UTF-16 unit U+4241, and as two key codes.
  const std::vector<std::pair<QString, QString>> cycle{
      {"GBK", ".ab: \"AB\""}, {"UTF16", QString::fromUtf8(".ab: u\"\u4241\"")}, {"HID Key", ".ab: h\"\\41\\42\""}, {"HEX", ".ab: 0x41 0x42"}};
  for (const auto& [kind, line] : cycle) {
    const QString next = badgeTapLine(badge);
    EXPECT_EQ(next, line);
    // Assembling the rewritten line proves that the change of notation keeps the bytes, which a
    // comparison of the text alone would not.
    const AssembleResult r = Assembler::assemble({next}, 1024);
    ASSERT_TRUE(r.messages.empty()) << next.toStdString();
    ASSERT_EQ(r.dbs.size(), 1u);
    EXPECT_EQ(badgeText(r.dbs[0].type), kind);
    EXPECT_EQ(r.dbs[0].bytes, badge.bytes);
    // The next tap starts from the type the assembler recognised, so the loop walks the cycle
    // through real source lines.
    badge.type = r.dbs[0].type;
  }
}

// Receives what a panel reports when the user edits the instruction; each report overwrites the
// text and the flag of the last one.
struct Replaced {
  QString text;
  bool update = false;
  int count = 0;
};

// The panel has no parent, so the caller owns it and the tests hold it in a unique_ptr. The
// callback keeps a reference to the Replaced object, which must therefore outlive the panel.
QWidget* panelFor(const QString& line, Replaced& replaced) {
  return buildInstrInfoWidget(nullptr, CodeLine{0, line}, [&replaced](const QString& text, bool update) {
    replaced.text = text;
    replaced.update = update;
    ++replaced.count;
  });
}

TEST(ScriptPageInstrPanel, ModifierSetJumpAndRegister) {
  Replaced replaced;
  std::unique_ptr<QWidget> sk(panelFor("PRESS_SK 5", replaced));
  auto* chooser = sk->findChild<QComboBox*>("instructionChooser");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->currentText(), "PRESS_SK");
  auto* set = sk->findChild<QToolButton*>("oprand0");
  ASSERT_NE(set, nullptr);
  // The operand is a bit set with one menu entry for each of its 8 bits. 5 is 0x01 + 0x04, so
  // entries 0 and 2 are ticked and entry 1 is not.
  const QList<QAction*> entries = set->menu()->actions();
  ASSERT_EQ(entries.size(), 8);
  EXPECT_TRUE(entries[0]->isChecked());
  EXPECT_FALSE(entries[1]->isChecked());
  EXPECT_TRUE(entries[2]->isChecked());
  EXPECT_EQ(entries[0]->text(), "hidkey_L_Ctrl 0x01");
  // The summary of the chosen entries shows each of them whole in the 200 px panel.
  sk->show();
  // Lets the shown panel finish its layout, since the widths compared below are only meaningful
  // afterwards.
  QApplication::processEvents();
  const QStringList summary = set->text().split('\n');
  EXPECT_EQ(summary, (QStringList{"hidkey_L_Ctrl 0x01", "hidkey_L_Alt 0x04"}));
  for (const QString& shown : summary) {
    EXPECT_LE(set->fontMetrics().horizontalAdvance(shown) + 8, set->width()) << shown.toStdString();
  }
  EXPECT_LE(set->mapTo(sk.get(), QPoint(set->width(), 0)).x(), sk->width());
  // Unticking Ctrl leaves 0x04, which is written back by name rather than as a number. An operand
  // edit reports false for the update flag, while choosing another instruction below reports true.
  entries[0]->trigger();
  EXPECT_EQ(replaced.text, "PRESS_SK hidkey_L_Alt");
  EXPECT_FALSE(replaced.update);

  std::unique_ptr<QWidget> empty(panelFor("", replaced));
  chooser = empty->findChild<QComboBox*>("instructionChooser");
  EXPECT_EQ(chooser->currentIndex(), -1);
  EXPECT_EQ(empty->findChild<QLabel*>("instrHelp")->text(), "No description");
  // The signal is emitted by hand because Qt sends activated only for a choice made by the user,
  // not for an index set from code. The new instruction arrives with a default operand already
  // filled in.
  emit chooser->activated(chooser->findText("JMP"));
  EXPECT_EQ(replaced.text, "JMP 0x0");
  EXPECT_TRUE(replaced.update);
  std::unique_ptr<QWidget> jmp(panelFor(replaced.text, replaced));
  auto* address = jmp->findChild<QLineEdit*>("oprand0");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->text(), "0");
  // One above the largest 16-bit address. Invalid, unlike Intermediate, means that the field
  // refuses the text while it is being typed. The validator takes both arguments by non-const
  // reference, hence the variables.
  QString tooBig = "65536";
  int at = 0;
  EXPECT_EQ(address->validator()->validate(tooBig, at), QValidator::Invalid);

  std::unique_ptr<QWidget> reg(panelFor("MOV R2 R1", replaced));
  auto* first = reg->findChild<QComboBox*>("oprand0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->currentText(), "R2");
  EXPECT_EQ(reg->findChild<QComboBox*>("oprand1")->currentText(), "R1");
  emit first->activated(first->findText("R3"));
  EXPECT_EQ(replaced.text, "MOV R3  R1");
  // A register id that no row has (an image's operand 200) shows R0, id 4.
  const OprandEditorSpec regs = oprandEditorSpec("MOV", OprandType::reg);
  EXPECT_EQ(selectedChoice(regs, OprandType::reg, 200), 4);
  EXPECT_EQ(selectedChoice(regs, OprandType::reg, 3), 3);
  const OprandEditorSpec keys = oprandEditorSpec("PRESS_GK", OprandType::u8);
  EXPECT_EQ(keys.label, "Key");
  // Unlike a register, a key value without a row gets no choice at all instead of falling back to
  // a default one.
  EXPECT_EQ(selectedChoice(keys, OprandType::u8, 0xFF), std::nullopt);
  EXPECT_EQ(oprandEditorSpec("SLEEP_U16", OprandType::u16le).label, "u16");
  EXPECT_EQ(oprandEditorSpec("MO_XYZ", OprandType::i8).min, -128);
}

// The panel's lists open at most 500 high, as every drop-down's, though the style shows every
// item at once: the instruction list and a key operand's list.
TEST(ScriptPageInstrPanel, ListsOpenAtMost500High) {
  Replaced replaced;
  std::unique_ptr<QWidget> panel(panelFor("PRESS_GK 4", replaced));
  panel->resize(panel->width(), 700);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  for (const char* name : {"instructionChooser", "oprand0"}) {
    SCOPED_TRACE(name);
    auto* box = panel->findChild<QComboBox*>(name);
    ASSERT_NE(box, nullptr);
    // A short list would stay under 500 by itself, so the limit is only tested if there are plenty
    // of items.
    ASSERT_GE(box->count(), 20);
    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(process_events_until([&] { return popup->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_LE(popup->height(), 500);
    box->hidePopup();
    // Waits until the first list has gone before the next one is opened.
    process_events_until([&] { return !popup->isVisible(); }, std::chrono::seconds(5));
  }
}

TEST(ScriptPageRecorder, RecordStopAndTransfer) {
  ScriptRecorder::inputStarted = true;  // the library's input recording is not needed here
  QString transferred;
  ScriptRecorderWidget panel([&transferred](const QString& text) { transferred = text; });
  panel.show();
  // The recorder appears only after events have run, so it has to be awaited. The key events below
  // go to ScriptRecorder::current, which must be this panel's recorder for its text to change.
  ASSERT_TRUE(process_events_until([&] { return panel.recorder() != nullptr; }, std::chrono::seconds(5)));
  ASSERT_EQ(ScriptRecorder::current, panel.recorder());
  // Inside the 320 px panel: the mouse mode drop-down, 160 wide, with its caption on the top
  // side of its outline; the start/stop key field with its capture icon whole.
  EXPECT_EQ(panel.width(), 320);
  auto* mouseMode = panel.findChild<CaptionedComboBox*>("mouseModeChooser");
  ASSERT_NE(mouseMode, nullptr);
  QLabel* caption = mouseMode->captionLabel();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Mouse Recording Mode");
  EXPECT_EQ(mouseMode->accessibleName(), "Mouse Recording Mode");
  EXPECT_TRUE(caption->isVisible());
  EXPECT_EQ(mouseMode->width(), 160);
  EXPECT_NEAR(caption->mapTo(mouseMode, caption->rect().center()).y(), mouseMode->frameRect().top(), 1);
  EXPECT_FALSE(mouseMode->currentText().isEmpty());
  for (QWidget* part : {static_cast<QWidget*>(mouseMode), static_cast<QWidget*>(panel.startStopKeyField()->field())}) {
    // Compares in panel coordinates and keeps one pixel free on both sides. QRect's right is the
    // last pixel inside, so in a width of 320 it may be at most 318.
    const QRect inPanel(part->mapTo(&panel, QPoint(0, 0)), part->size());
    EXPECT_GE(inPanel.left(), 1) << part->objectName().toStdString();
    EXPECT_LE(inPanel.right(), panel.width() - 2) << part->objectName().toStdString() << " runs out of the panel";
  }
  // Feeds a key event straight to the current recorder. Times are given in milliseconds and stored
  // in nanoseconds, so the test controls the recorded pauses exactly.
  auto key = [](wire::InputEventType type, int code, std::uint64_t ms) {
    RecordedInput e;
    e.type = type;
    e.keyCode = code;
    e.timeNanosec = ms * 1000000;
    ScriptRecorder::current->handle(e);
  };
  key(wire::InputEventType::keyPress, 4, 1000);  // not recording: ignored
  EXPECT_EQ(panel.text(), "");
  panel.recordButton()->click();
  // The recording state may be unset. The fallback here and in the checks below is the opposite of
  // what is expected, so an unset state fails the test.
  EXPECT_TRUE(ScriptRecorder::recording().value().value_or(false));
  key(wire::InputEventType::keyPress, 4, 2000);
  key(wire::InputEventType::keyRelease, 4, 2030);
  panel.recordButton()->click();
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(true));
  key(wire::InputEventType::keyPress, 5, 3000);  // after the stop: ignored
  // Only the 2030 - 2000 = 30 ms between the two events becomes a SLEEP. Neither the wait before
  // the first key nor the time up to the stop is written.
  EXPECT_EQ(panel.text(), "PRESS_GK hidkey_A\nSLEEP 30\nRELEASE_GK hidkey_A\n");
  panel.transferButton()->click();
  EXPECT_EQ(transferred, panel.text());

  // The start/stop key through the shared key capture: F9 until another key is captured.
  SingleKeyCapture* startStop = panel.startStopKeyField();
  EXPECT_EQ(startStop->field()->text(), "F9");
  KeyCapturer* capture = startStop->open();
  // While the box is open, the recorder's own key (as the computer's keyboard reports it) starts
  // no recording: the box takes it.
  key(wire::InputEventType::keyPress, 0x42, 4000);
  key(wire::InputEventType::keyRelease, 0x42, 4050);
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(true)) << "the box's key started a recording";
  QKeyEvent a(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 30, 0, 0);  // evdev 30 offscreen: A
  QApplication::sendEvent(&panel, &a);
  capture->okButton()->click();
  // The setting holds the HID usage page 0x07 above the usage, while an event's key code is the
  // usage alone: 0x70004 is matched by the code 4 below, as 0x70042 is by 0x42.
  EXPECT_EQ(ScriptRecorder::startStopKey, 0x70004);
  EXPECT_EQ(startStop->field()->text(), "Key A");
  // Once it is closed, the new key starts and stops.
  key(wire::InputEventType::keyPress, 4, 5000);
  key(wire::InputEventType::keyRelease, 4, 5050);
  EXPECT_TRUE(ScriptRecorder::recording().value().value_or(false));
  key(wire::InputEventType::keyPress, 4, 6000);
  key(wire::InputEventType::keyRelease, 4, 6050);
  EXPECT_FALSE(ScriptRecorder::recording().value().value_or(true));
  // The key is static and outlives the panel, so F9 is put back for whatever runs later in the
  // same process.
  ScriptRecorder::startStopKey = 0x70042;
}

}  // namespace
}  // namespace quvo::app::scripts

int main(int argc, char** argv) {
  // Qt needs the application object before the first widget is created, and it must live until the
  // last test has ended.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
