#include "UStoredChangeTally.h"

#include <algorithm>

#include <fmt/printf.h>

#include "UStringUtil.h"

namespace tabulith {

namespace {

std::string NoteText(const TValueChange& change, const std::string& field) {
  std::string first = fmt::sprintf(" (first in row %d)", change.FirstMark);
  switch (change.Kind) {
    case TValueChangeKind::TextCut:
      return fmt::sprintf("Field \"%s\": %d texts longer than %d characters were cut%s.", field,
                          change.Count, change.Limit, first);
    case TValueChangeKind::CharacterReplaced: {
      std::string codePage = change.Limit > 0 ? fmt::sprintf("code page %d", change.Limit)
                                              : std::string("the table's code page");
      return fmt::sprintf(
          "Field \"%s\": %d texts held characters %s cannot store; each became \"?\"%s.", field,
          change.Count, codePage, first);
    }
    case TValueChangeKind::NumberRounded:
      return fmt::sprintf("Field \"%s\": %d numbers were rounded to %d decimals%s.", field,
                          change.Count, change.Limit, first);
    case TValueChangeKind::MemoCutAtEndMark:
      return fmt::sprintf(
          "Field \"%s\": %d texts held the byte 0x1A, where this memo format ends a text; they "
          "were cut there%s.",
          field, change.Count, first);
  }
  return std::string();
}

}  // namespace

void TStoredChangeTally::SetLog(TValueChangeLog* log) {
  log_ = log;
  seen_ = log ? log->Total() : 0;
  if (log) log->Take();  // changes made before this run are not its own
}

void TStoredChangeTally::Collect(std::int64_t firstRowNumber) {
  if (!log_ || log_->Total() == seen_) return;
  seen_ = log_->Total();
  for (TValueChange& change : log_->Take()) {
    std::int64_t row = firstRowNumber + change.FirstMark;
    auto same = std::find_if(changes_.begin(), changes_.end(), [&](const TValueChange& known) {
      return known.Table == change.Table && known.Field == change.Field &&
             known.Kind == change.Kind && known.Limit == change.Limit;
    });
    if (same == changes_.end()) {
      change.FirstMark = row;
      changes_.push_back(std::move(change));
    } else {
      same->Count += change.Count;
      same->FirstMark = std::min(same->FirstMark, row);
    }
  }
}

void TStoredChangeTally::Drop() {
  if (!log_ || log_->Total() == seen_) return;
  seen_ = log_->Total();
  log_->Take();
}

std::vector<std::string> TStoredChangeTally::TakeNotes(const std::vector<std::string>& fieldNames) {
  std::vector<std::string> notes;
  for (const TValueChange& change : changes_) {
    auto named = std::find_if(fieldNames.begin(), fieldNames.end(), [&](const std::string& name) {
      return SameText(name, change.Field);
    });
    notes.push_back(NoteText(change, named == fieldNames.end() ? change.Field : *named));
  }
  changes_.clear();
  return notes;
}

}  // namespace tabulith
