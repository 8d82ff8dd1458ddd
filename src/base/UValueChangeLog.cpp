/*
 * Groups notes by table, field, kind and limit in an ordered map. A key's first note stores its
 * parts and the current mark, and later notes only raise Count. Take empties the map but leaves
 * the total.
 */
#include "UValueChangeLog.h"

namespace tabulith {

void TValueChangeLog::Note(const std::string& table, const std::string& field,
                           TValueChangeKind kind, int limit) {
  ++total_;
  auto [entry, added] = changes_.try_emplace(TKey(table, field, kind, limit));
  TValueChange& change = entry->second;
  if (added) {
    change.Table = table;
    change.Field = field;
    change.Kind = kind;
    change.Limit = limit;
    change.FirstMark = mark_;
  }
  ++change.Count;
}

std::vector<TValueChange> TValueChangeLog::Take() {
  std::vector<TValueChange> taken;
  taken.reserve(changes_.size());
  for (auto& entry : changes_) taken.push_back(std::move(entry.second));
  changes_.clear();
  return taken;
}

}  // namespace tabulith
