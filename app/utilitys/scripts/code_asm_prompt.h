// Completion of script text: the 446 candidates (mnemonics, registers, key labels), the
// subsequence filter, the fragment the cursor stands after, the pop-up's size and the scroll
// position that keeps the selected entry in view. No ranking: candidates keep their list order.
//
//   completionFragment("  jm", 4);          // "jm"
//   completeQuvoasm("jmp");                  // JMP, AJMP, SJMP, ... JMP_TO_SCRIPT, in table order
#pragma once

#include <QSize>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace quvo::app::scripts {

struct CodeAsmPrompt {
  QString word;  // the text inserted
  QString kind;  // "instr", "reg" or "hid_key"

  // Whether `t` occurs in `s` in order, not necessarily contiguous; an empty `t` always does.
  static bool isSubsequence(const QString& s, const QString& t);
  // False for the word itself (already complete), else the case-blind subsequence test.
  bool match(const QString& input) const;
  bool operator==(const CodeAsmPrompt&) const = default;
};

// Every mnemonic but END ("instr"), every register of the highlighter ("reg"), then the key,
// mouse, modifier and media labels ("hid_key").
const std::vector<CodeAsmPrompt>& quvoasmPrompts();
// The candidates that match `fragment`, in list order.
std::vector<CodeAsmPrompt> completeQuvoasm(const QString& fragment);

// The run of ASCII letters and underscores just left of `cursor` in `line`; nothing when it is
// empty, when quotes stand both before and after the cursor, or right after a "." that is not the
// line's first character (member names have no candidates).
std::optional<QString> completionFragment(const QString& line, int cursor);

inline constexpr int kPromptItemHeight = 26;
// 250 wide, min(26 * count, 150) + 2 high.
QSize autocompletePreferredSize(std::size_t count);

// Where the list must scroll so that the selected entry is visible: top - 1 when it lies above
// the view, bottom - viewport when below; nothing when it is in view or everything fits.
std::optional<int> autoScrollOffset(int selected, const std::function<int(int)>& itemHeight, int offset,
                                    int viewport, int maxExtent);

// The first case-blind occurrence of the fragment in the word, as (start, length); nothing when
// the fragment is empty or does not occur contiguously.
std::optional<std::pair<int, int>> promptEmphasis(const QString& word, const QString& fragment);

}  // namespace quvo::app::scripts
