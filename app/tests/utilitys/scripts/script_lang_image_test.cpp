// The slot image layout, the data-block text decoders and the JSON step import.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "utilitys/scripts/assembler.h"
#include "utilitys/scripts/script_image.h"
#include "utilitys/scripts/script_json_import.h"

#include "qstring_print.h"

namespace quvo::app::scripts {
namespace {

// Pins three stages of script handling against literal results: placing bytes in a slot image,
// turning data-block bytes into quoted text, and turning JSON steps into a listing. The later
// tests also close the circle, since what a decoder or the importer writes goes through
// Assembler::assemble and must give the starting bytes again. A change to the escape rules or the
// listing format therefore has to be matched in the assembler.
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The result is 4 bytes shorter than the size passed in, so 64 gives 60. Code sits at the front,
// the data area at the very end, and zeros between them. The data area is built backwards from its
// last byte: the block count, then a block's length with its bytes in front of it, which puts the
// first block nearest the end.
TEST(ScriptLangImage, LayoutByteForByte) {
  EXPECT_EQ(ScriptImage::layout({0x06, 0x0A}, {{0x41, 0x42}}, 64),
            concat({{0x06, 0x0A}, zeros(54), {0x41, 0x42, 0x02, 0x01}}));
  // Fill 53 and data 7 make 60. The final 2 is the count, the 3 belongs to the first block, and
  // the second block with its length 1 lies in front.
  EXPECT_EQ(ScriptImage::layout({}, {{1, 2, 3}, {9}}, 64), concat({zeros(53), {9, 1, 1, 2, 3, 3, 2}}));
  // With no blocks the count byte is still written, as 0, so the fill is 60 - 2 - 1 = 57.
  EXPECT_EQ(ScriptImage::layout({1, 1}, {}, 64), concat({{1, 1}, zeros(57), {0}}));
  // Values are cut to their low byte: 300 is 0x12C and leaves 0x2C. Count, length and two values
  // take places 59 down to 56.
  EXPECT_EQ(ScriptImage::layout({}, {{300, -1}}, 64)->at(56), 0x2C);

  // C + D = 59 fits without fill; 60 does not.
  const Bytes code59(57, 0x01);
  // D is the value 7 plus its length byte, so 57 + 2 = 59 and the count byte takes the last of the
  // 60 places.
  const auto full = ScriptImage::layout(code59, {{7}}, 64);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 60u);
  EXPECT_EQ(Bytes(full->begin() + 57, full->end()), (Bytes{7, 1, 1}));
  EXPECT_FALSE(ScriptImage::layout(Bytes(58, 0x01), {{7}}, 64).has_value());
  // A size of 4 leaves no room even for the count byte.
  EXPECT_FALSE(ScriptImage::layout({}, {}, 4).has_value());
}

TEST(ScriptLangImage, Decoders) {
  struct Case {
    Bytes bytes;
    const char* text;  // UTF-8
  };
  // A space and the digit 0 come out escaped, while 0x7F stays raw. When a lead byte meets an
  // unfit second byte both are escaped, so 0xC4 0x7F gives \C4\7F, and decoding goes on with the
  // byte after them.
  for (const Case& c : {Case{{0x68, 0x20, 0x69}, "h\\20i"}, {{0xC4, 0xE3}, "你"}, {{0x81}, "\\81"}, {{0x5C}, "\\\\"},
                        {{0x30, 0x31, 0x7F}, "\\301\x7F"}, {{0x80, 0xFF}, "\\80\\FF"},
                        {{0x81, 0x30, 0x41}, "\\81\\30A"}, {{0xC4, 0x7F}, "\\C4\\7F"}}) {
    EXPECT_EQ(decodeGbkWithValidation(c.bytes), QString::fromUtf8(c.text));
  }
  // A high surrogate without its low half takes the following unit into the escape, so the A after
  // 0xD83D becomes \41\00. A lone low surrogate is escaped by itself and the B after it stays
  // text. An odd last byte is escaped too.
  for (const Case& c : {Case{{0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, "A\U0001F600"}, {{0x00, 0xD8}, "\\00\\D8"},
                        {{0x41}, "\\41"}, {{0x5C, 0x00}, "\\\\"}, {{0x00, 0xDC, 0x42, 0x00}, "\\00\\DCB"},
                        {{0x3D, 0xD8, 0x41, 0x00}, "\\3D\\D8\\41\\00"}, {{0x3D, 0xD8, 0x41}, "\\3D\\D8\\41"}}) {
    EXPECT_EQ(decodeUtf16leWithValidation(c.bytes), QString::fromUtf8(c.text));
  }
  QString buffer = "x";
  escapeBytes(buffer, {0x0A, 0xFF});
  EXPECT_EQ(buffer, "x\\0A\\FF");
}

// Every UTF-16 unit but a line feed or carriage return, put between the quotes of u"...", reads
// back as the same bytes, also beside a quote, a comment mark or a tab.
TEST(ScriptLangImage, Utf16TextReadsBackAsTheSameBytes) {
  // A bare quote would end the literal early, so both of its bytes are escaped; a semicolon
  // between the quotes starts no comment and can stay.
  EXPECT_EQ(decodeUtf16leWithValidation({0x61, 0x00, 0x22, 0x00, 0x3B, 0x00, 0x62, 0x00}), "a\\22\\00;b");
  EXPECT_EQ(decodeUtf16leWithValidation({0xFF, 0xFE}), "\\FF\\FE");
  const Bytes marks{0x22, 0x00, 0x3B, 0x00, 0x2F, 0x00, 0x2F, 0x00, 0x09, 0x00, 0x22, 0x00};
  Bytes block;
  // An ASSERT in a lambda leaves only the lambda, so the loop wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop at the first bad block. The block is emptied only once the
  // comparisons have passed.
  auto check = [&] {
    const QString line = QStringLiteral(".d: u\"") + decodeUtf16leWithValidation(block) + QLatin1Char('"');
    const AssembleResult r = Assembler::assemble({line}, 1024);
    ASSERT_TRUE(r.messages.empty()) << line.toStdString();
    const std::vector<DbValues> blocks = r.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    Bytes back;
    for (std::int64_t v : blocks[0]) back.push_back(static_cast<std::uint8_t>(v));
    ASSERT_EQ(back, block) << line.toStdString();
    block.clear();
  };
  // The counter must be wider than 16 bits: it ends the loop at 0x10000, where a 16-bit one would
  // wrap to 0 and run forever.
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    // Line ends would split the one source line. The mask drops 0xD800 to 0xDFFF, surrogates that
    // would be read together with their neighbour.
    if (u == U'\n' || u == U'\r' || (u & 0xF800) == 0xD800) continue;
    block.push_back(static_cast<std::uint8_t>(u));
    block.push_back(static_cast<std::uint8_t>(u >> 8));
    if (u % 32 == 0) block.insert(block.end(), marks.begin(), marks.end());
    // A block holds at most 238 bytes before a round adds 2 for the unit and up to 12 for the
    // marks, so none exceeds 252.
    if (block.size() >= 240) ASSERT_NO_FATAL_FAILURE(check());
  }
  if (!block.empty()) check();
}

// With both listing and failure null, only the start of the failure text is checked. A null name
// means that the import must return none.
struct ImportCase {
  const char* json;
  const char* listing;   // nullptr: fails
  const char* failure;   // the whole text on failure
  const char* name = nullptr;
};

// Modes and values run together into one byte stream, so the spare 1 in [10, 1] becomes a NOP.
// Steps after an END are not read, and an END is added when the steps lack one. A bad opcode in a
// mode is reported with its step, one among spare values without it.
TEST(ScriptLangJsonImport, Cases) {
  const std::vector<ImportCase> cases{
      {R"({"name": "ab", "steps": [{"mode": 16, "values": [1]}, {"mode": 6, "values": [100]}, {"mode": 0, "values": []}]})",
       "PRESS_SK hidkey_L_Ctrl\nSLEEP 100\nEND", nullptr, "ab"},
      {R"({"steps": [{"mode": 1, "values": []}, {"mode": 0, "values": []}, {"mode": 15, "values": []}]})", "NOP\nEND",
       nullptr},
      {R"({"steps": [{"mode": 1, "values": []}]})", "NOP\nEND", nullptr},
      {R"({"steps": []})", "END", nullptr},
      {R"({"steps": [{"mode": 6, "values": [10, 1]}]})", "SLEEP 10\nNOP\nEND", nullptr},
      {R"({"steps": [{"mode": 2, "values": [0, 3]}, {"mode": 1, "values": []}]})", "JMP loc_0003\n.loc_0003:\nNOP\nEND",
       nullptr},
      {R"({"name": "名字", "steps": [{"mode": 1, "values": []}]})", "NOP\nEND", nullptr, "名字"},
      {R"({"steps": [{"mode": 13, "values": [16]}]})", nullptr,
       "Fail to import json: Fail to parse instr: {mode: 13, values: [16]}, Invalid oprands"},
      {R"({"steps": [{"mode": 6, "values": [256]}]})", nullptr,
       "Fail to import json: Invalid oprand value: 256 in {mode: 6, values: [256]}"},
      {R"({"steps": [{"mode": 6, "values": [-1]}]})", nullptr,
       "Fail to import json: Invalid oprand value: -1 in {mode: 6, values: [-1]}"},
      {R"({"steps": [{"mode": 15, "values": []}]})", nullptr,
       "Fail to import json: Fail to parse instr: {mode: 15, values: []}, Invalid opcode: 15"},
      {R"({"steps": [{"mode": 6, "values": [10, 15]}]})", nullptr, "Fail to import json: Invalid opcode: 15"},
      {R"({"steps": [{"mode": 6, "values": [1.5]}]})", nullptr,
       "Fail to import json: \"values\" of step 0 holds a value that is not an integer"},
      {R"({"steps": [7]})", nullptr, "Fail to import json: step 0 is not an object"},
      {R"({"steps": [{"values": []}]})", nullptr, "Fail to import json: \"mode\" of step 0 is missing or not an integer"},
      {R"({"name": "x"})", nullptr, "Fail to import json: \"steps\" is missing"},
      {R"({"steps": {}})", nullptr, "Fail to import json: \"steps\" is not an array"},
      {R"([1, 2])", nullptr, "Fail to import json: The file is not a JSON object"},
      {R"({"steps": [)", nullptr, nullptr},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.json);
    const ScriptJsonImport r = importScriptJson(QByteArray(c.json), true);
    if (c.listing) {
      ASSERT_TRUE(r.listing.has_value()) << r.failure.toStdString();
      EXPECT_EQ(*r.listing, QString::fromUtf8(c.listing));
      EXPECT_EQ(r.name, c.name ? std::optional<QString>(QString::fromUtf8(c.name)) : std::nullopt);
      continue;
    }
    EXPECT_FALSE(r.listing.has_value());
    EXPECT_FALSE(r.name.has_value());
    if (c.failure) EXPECT_EQ(r.failure, QString::fromUtf8(c.failure));
    else EXPECT_TRUE(r.failure.startsWith("Fail to import json: Invalid JSON at offset")) << r.failure.toStdString();
  }
  EXPECT_EQ(importScriptJson(R"({"steps": [{"mode": 2, "values": [0, 3]}, {"mode": 1, "values": []}]})", false).listing,
            QString("JMP 0x3\nNOP\nEND"));

  // Every listing the import shows assembles back into the bytes of its steps.
  for (const ImportCase& c : cases) {
    if (!c.listing) continue;
    SCOPED_TRACE(c.json);
    // Both listing forms have to give the same bytes, so generated label lines must add nothing to
    // the code.
    for (bool labels : {false, true}) {
      const ScriptJsonImport r = importScriptJson(QByteArray(c.json), labels);
      ASSERT_TRUE(r.listing.has_value());
      const AssembleResult again = Assembler::assemble(r.listing->split('\n'), 0);
      EXPECT_TRUE(again.messages.empty());
      Bytes steps;
      for (const QJsonValue step : QJsonDocument::fromJson(c.json).object().value(QStringLiteral("steps")).toArray()) {
        steps.push_back(std::uint8_t(step[QStringLiteral("mode")].toInt()));
        for (const QJsonValue v : step[QStringLiteral("values")].toArray()) steps.push_back(std::uint8_t(v.toInt()));
        if (step[QStringLiteral("mode")].toInt() == 0) break;
      }
      steps.push_back(0);
      // Steps that already hold an END have a second 0 by now, and the resize drops it.
      steps.resize(again.code().size());  // up to the first END
      EXPECT_EQ(again.code(), steps);
    }
  }
}

// A jump the steps write reads back from its listing into the same bytes, wherever it goes; a
// target where no line starts keeps its message on the jump's line, so the listing is shown but
// not accepted until the user mends it.
TEST(ScriptLangJsonImport, JumpsOfTheStepsReadBackWithTheirMessages) {
  const QString middle = "Jump to an invalid address(middle of an instruction)";
  const QString outOfRange = "Jump to an invalid address(out of range)";
  struct Case {
    const char* json;
    const char* raw;
    const char* labelled;
    Bytes code;
    int line;  // of the jump
    QString rawMessage;
    QString labelledMessage;
  };
  // Addresses are byte offsets into the joined steps. In the first case the spare 2 of [1, 2] is
  // the JMP opcode and 7 and 254 are its target, 0x07FE.
  const Case cases[] = {
      // The jump takes the next step's bytes as its target, 0x7FE, far past the program's end.
      {R"({"name": "far", "steps": [{"mode": 1, "values": []}, {"mode": 6, "values": [1, 2]}, {"mode": 7, "values": [254]}, {"mode": 0, "values": []}]})",
       "NOP\nSLEEP 1\nJMP 0x7FE\nEND", "NOP\nSLEEP 1\nJMP 0x7FE\nEND", {0x01, 0x06, 0x01, 0x02, 0x07, 0xFE, 0x00}, 2,
       outOfRange, outOfRange},
      // Back before the start.
      {R"({"steps": [{"mode": 1, "values": []}, {"mode": 1, "values": []}, {"mode": 3, "values": [253]}]})",
       "NOP\nNOP\nSJMP -0x3\nEND", "NOP\nNOP\nSJMP -0x3\nEND", {0x01, 0x01, 0x03, 0xFD, 0x00}, 2, middle, middle},
      // Into the middle of an instruction: its generated label names no line.
      {R"({"name": "mid", "steps": [{"mode": 6, "values": [1]}, {"mode": 2, "values": [0, 1]}]})", "SLEEP 1\nJMP 0x1\nEND",
       "SLEEP 1\nJMP loc_0001\nEND", {0x06, 0x01, 0x02, 0x00, 0x01, 0x00}, 1, middle, "Invalid oprand: loc_0001"},
      // Back to a line start: accepted.
      {R"({"steps": [{"mode": 1, "values": []}, {"mode": 3, "values": [255]}]})", "NOP\nSJMP -0x1\nEND",
       ".loc_0000:\nNOP\nSJMP loc_0000\nEND", {0x01, 0x03, 0xFF, 0x00}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    for (bool labels : {false, true}) {
      const ScriptJsonImport r = importScriptJson(c.json, labels);
      ASSERT_TRUE(r.listing.has_value()) << r.failure.toStdString();
      EXPECT_EQ(*r.listing, QString(labels ? c.labelled : c.raw));
      const AssembleResult shown = Assembler::assemble(r.listing->split('\n'), 0);
      const QString& expected = labels ? c.labelledMessage : c.rawMessage;
      if (expected.isEmpty()) {
        EXPECT_TRUE(shown.messages.empty()) << shown.messages.front().message.toStdString();
      } else {
        ASSERT_EQ(shown.messages.size(), 1u);
        EXPECT_EQ(shown.messages.front().lineIndex, c.line);
        EXPECT_EQ(shown.messages.front().message, expected);
      }
      // An unresolved label has no address to encode, so its bytes are not compared. The other
      // jumps must keep their bytes even when a message is reported.
      if (!expected.startsWith("Invalid oprand")) EXPECT_EQ(shown.code(), c.code);
    }
  }
}

}  // namespace
}  // namespace quvo::app::scripts
