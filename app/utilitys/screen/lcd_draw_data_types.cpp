/*
 * Describes the draw-item types twice: a table of argument names, read through get() and args(),
 * and a switch in getName() for the displayed text. The two are not linked, so a new type needs
 * both an entry and a case.
 */
#include "utilitys/screen/lcd_draw_data_types.h"

namespace quvo::app {

const std::vector<LcdDrawDataTypes::Entry>& LcdDrawDataTypes::entries() {
  static const std::vector<Entry> table{
      {0, "~None"},
      {1, "xy,event,color,width,height~PureColor"},
      {2, "xy,event,widget_index,w_mixmod,text_color~Widget"},
      {3, "xy,digit,f_mixmod,text_color~PressCounter"},
      {4, "xy,event,f_mixmod,text_color,str~AsciiString"},
      {6, "xy,event,asset_index~BuiltInImage"},
      {7, "xy,event,asset_index~CustomImage"},
      {255, "~Clear"},
  };
  return table;
}

std::optional<QString> LcdDrawDataTypes::get(int type) {
  for (const Entry& e : entries()) {
    // The stored type is widened to int, so 256 matches nothing instead of wrapping to 0.
    if (e.type == type) return QString::fromLatin1(e.definition);
  }
  return std::nullopt;
}

QStringList LcdDrawDataTypes::args(int type) {
  const auto definition = get(type);
  if (!definition) return {};
  // For type 0 the part before the tilde is empty, and skipping empty parts makes that an empty
  // list rather than one empty name.
  return definition->section('~', 0, 0).split(',', Qt::SkipEmptyParts);
}

std::optional<QString> LcdDrawDataTypes::getName(const l10n::AppL10n& texts, int type) {
  switch (type) {
    case 0: return texts.none();
    case 1: return texts.pure_color();
    case 2: return texts.widget();
    case 3: return texts.press_counter();
    case 4: return "ASCII " + texts.texts();
    case 6: return texts.built_in_images();
    case 7: return texts.custom_images();
    case 255: return texts.clear();
    default: return std::nullopt;
  }
}

QString LcdDrawDataTypes::nameOrNumber(const l10n::AppL10n& texts, int type) {
  // Type 5 has no case, so it shows as "5".
  return getName(texts, type).value_or(QString::number(type));
}

}  // namespace quvo::app
