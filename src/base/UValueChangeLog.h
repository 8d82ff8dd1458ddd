#pragma once

// Values a store could not hold as given and changed to fit (a text cut to
// its field, a character its code page lacks), counted per table, field and
// kind, so that a run can report each change instead of making it silently.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tabulith {

enum class TValueChangeKind : std::uint8_t {
  TextCut,            // Limit: the field's width
  CharacterReplaced,  // Limit: the code page (0 when it has no number)
  NumberRounded,      // Limit: the decimals kept
  MemoCutAtEndMark,   // the memo format ends a value at byte 0x1A
};

struct TValueChange {
  std::string Table;
  std::string Field;
  TValueChangeKind Kind = TValueChangeKind::TextCut;
  int Limit = 0;
  std::int64_t Count = 0;
  // The caller's mark (see TValueChangeLog::SetMark) when the first of
  // these changes was made.
  std::int64_t FirstMark = 0;
};

class TValueChangeLog {
 public:
  // A number the caller chooses, kept with the first change of each kind
  // noted from now on: the row of a parameter array being written, say.
  void SetMark(std::int64_t mark) { mark_ = mark; }
  void Note(const std::string& table, const std::string& field, TValueChangeKind kind, int limit);
  // Changes noted since the log was made: a cheap test for "anything new?".
  std::int64_t Total() const { return total_; }
  // The changes noted since the last call, in table, field and kind order;
  // the log starts again.
  std::vector<TValueChange> Take();

 private:
  using TKey = std::tuple<std::string, std::string, TValueChangeKind, int>;
  std::map<TKey, TValueChange> changes_;
  std::int64_t total_ = 0;
  std::int64_t mark_ = 0;
};

}  // namespace tabulith
