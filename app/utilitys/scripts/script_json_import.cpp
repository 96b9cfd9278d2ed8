/*
 * Turns a JSON step file into listing text in stages: parse the document, check its fields, read
 * the steps, encode and check each as an instruction, then parse the joined bytes and disassemble
 * them. The checks report a problem by throwing ImportError, which importScriptJson() turns into
 * the failure text of the result. The listing comes from the encoded bytes and not from the JSON,
 * so it shows what those bytes mean as a program.
 */
#include "utilitys/scripts/script_json_import.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <vector>

#include "utilitys/scripts/assembler.h"

namespace quvo::app::scripts {

namespace {

// Keeps the message as a QString beside the one in what(), so the failure text needs no conversion
// back.
class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const QString& text) : std::runtime_error(text.toStdString()), text(text) {}
  QString text;
};

// A JSON number that is an integer, else nothing.
std::optional<std::int64_t> integerOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  // The bound lies just below 2^53, up to which a double holds integers exactly, so the cast loses
  // nothing. 3.0 passes as 3, while 3.5 is refused.
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// Holds the numbers as 64-bit values, before any range check, so that a failure text can quote 300
// as 300 and not as its low byte.
struct Step {
  std::int64_t mode = 0;
  std::vector<std::int64_t> values;

  // The step's map text, {mode: 6, values: [10]}, naming it in failure texts.
  QString text() const {
    QStringList items;
    for (std::int64_t v : values) items.push_back(QString::number(v));
    return QStringLiteral("{mode: %1, values: [%2]}").arg(mode).arg(items.join(QLatin1String(", ")));
  }
};

// Checks the shape and that the numbers are integers; the byte range is checked later in run().
// The index counts from 0, so the first step is "step 0" in failure texts.
Step readStep(const QJsonValue& json, qsizetype index) {
  const QString where = QStringLiteral("step %1").arg(index);
  if (!json.isObject()) throw ImportError(where + QStringLiteral(" is not an object"));
  const QJsonObject object = json.toObject();
  Step step;
  const auto mode = integerOf(object.value(QLatin1String("mode")));
  if (!mode) throw ImportError(QStringLiteral("\"mode\" of ") + where + QStringLiteral(" is missing or not an integer"));
  step.mode = *mode;
  const QJsonValue values = object.value(QLatin1String("values"));
  if (!values.isArray()) throw ImportError(QStringLiteral("\"values\" of ") + where + QStringLiteral(" is missing or not an array"));
  for (const QJsonValue& v : values.toArray()) {
    const auto value = integerOf(v);
    if (!value) throw ImportError(QStringLiteral("\"values\" of ") + where + QStringLiteral(" holds a value that is not an integer"));
    step.values.push_back(*value);
  }
  return step;
}

ScriptJsonImport run(const QByteArray& fileBytes, bool generateLabels) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(fileBytes, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    throw ImportError(QStringLiteral("Invalid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
  if (!document.isObject()) throw ImportError(QStringLiteral("The file is not a JSON object"));
  const QJsonObject root = document.object();

  const QJsonValue lastModify = root.value(QLatin1String("lastModify"));
  // Checked for its type but not passed on to the result; a missing or null value is accepted.
  if (!lastModify.isUndefined() && !lastModify.isNull() && !integerOf(lastModify))
    throw ImportError(QStringLiteral("\"lastModify\" is not an integer"));
  std::optional<QString> name;
  const QJsonValue nameValue = root.value(QLatin1String("name"));
  if (nameValue.isString()) name = nameValue.toString();
  else if (!nameValue.isUndefined() && !nameValue.isNull()) throw ImportError(QStringLiteral("\"name\" is not a text"));
  const QJsonValue stepsValue = root.value(QLatin1String("steps"));
  if (stepsValue.isUndefined() || stepsValue.isNull()) throw ImportError(QStringLiteral("\"steps\" is missing"));
  if (!stepsValue.isArray()) throw ImportError(QStringLiteral("\"steps\" is not an array"));
  const QJsonArray stepsJson = stepsValue.toArray();
  std::vector<Step> steps;
  // All steps are read before the first is encoded, so a malformed step fails the import even when
  // it stands after the step that ends the program.
  for (qsizetype i = 0; i < stepsJson.size(); ++i) steps.push_back(readStep(stepsJson.at(i), i));

  Bytes code;
  for (const Step& step : steps) {
    // Operands are checked before the opcode, so a step with both out of range is reported for its
    // operand.
    for (std::int64_t v : step.values) {
      if (v < 0 || v > 255)
        throw ImportError(QStringLiteral("Invalid oprand value: %1 in %2").arg(v).arg(step.text()));
    }
    if (step.mode < 0 || step.mode > 255)
      throw ImportError(QStringLiteral("Fail to parse instr: %1, Invalid opcode: %2").arg(step.text()).arg(step.mode));
    // The range checks above make these casts lossless: {mode: 6, values: [10]} becomes 06 0A.
    Bytes bytes{static_cast<std::uint8_t>(step.mode)};
    for (std::int64_t v : step.values) bytes.push_back(static_cast<std::uint8_t>(v));
    try {
      // Called for the ScriptError it may throw; the instruction itself is not kept. Checking step
      // by step lets the failure text name the step at fault.
      Instr::fromBytes(bytes, true);
    } catch (const ScriptError& e) {
      throw ImportError(QStringLiteral("Fail to parse instr: ") + step.text() + QStringLiteral(", ") + e.text());
    }
    code.insert(code.end(), bytes.begin(), bytes.end());
    // Opcode 0 ends the program: later steps are neither encoded nor range-checked.
    if (step.mode == 0) break;
  }
  // Added even when the steps already end with opcode 0, so that the code has an end marker in
  // either case. A file with an empty step array yields just this byte.
  code.push_back(0);

  MemoryStream stream(code, false);
  std::vector<Instr> instrs;
  try {
    instrs = Assembler::parseBytes(stream).first;
  } catch (const ScriptError& e) {
    throw ImportError(e.text());
  }
  ScriptJsonImport result;
  result.listing = Assembler::disassemble(instrs, {}, generateLabels);
  // A listing that the assembler cannot read back (a jump outside the steps, bits or registers
  // without a name) is still shown: the editor marks its lines and assembles it once mended.
  result.name = name;
  return result;
}

}  // namespace

ScriptJsonImport importScriptJson(const QByteArray& fileBytes, bool generateLabels) {
  try {
    return run(fileBytes, generateLabels);
  } catch (const ImportError& e) {
    // A fresh result leaves listing and name unset, so nothing of a half-finished import reaches
    // the caller.
    ScriptJsonImport failed;
    failed.failure = QStringLiteral("Fail to import json: ") + e.text;
    return failed;
  }
}

}  // namespace quvo::app::scripts
