#pragma once

#include <string>
#include <vector>

#include "DbfToolTestSupport.h"

// Damaged tables for the check and repair tests: a sample table of each
// format (see MakeSampleTable) with one kind of damage done to its bytes.
namespace tabulith::dbftool::test {

enum class TDamage {
  CountTooHigh,     // the header counts records the file does not hold
  CountTooLow,      // the header counts fewer records than the file holds
  JunkAfterEnd,     // bytes after the end marker
  NoEndMarker,      // the marker cut off, half a record in its place
  BadDeletionFlag,  // a record whose first byte is neither ' ' nor '*'
  BadNumber,        // a numeric field holding no number
  MemoPastEnd,      // a memo reference past the end of the memo file
  MemoBrokenValue,  // the value a memo reference leads to is broken
  MemoShared,       // two records refer to the same memo value
  StaleKey,         // an indexed field changed behind the index's back
  OrphanKey,        // the last record cut off the table, its keys left in the tags
};

struct TDamageCase {
  TDamage Damage;
  const char* Name;
  // A piece of the text check prints for it.
  const char* Finding;
  // A piece of the change repair prints for it.
  const char* Change;
  // The record (1-based) whose values the damage touches; 0 when none.
  int DamagedRecord;
  bool NeedsIndex = false;
};
const std::vector<TDamageCase>& DamageCases();

// Rows of the sample table the damage tests use.
inline constexpr int kSampleRows = 6;

// Does the damage to table T of `folder` (made with MakeSampleTable and
// kSampleRows rows).
void Damage(const std::string& folder, const TFormatCase& format, TDamage damage);

}  // namespace tabulith::dbftool::test
