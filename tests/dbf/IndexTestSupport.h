#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "UDBFDBase.h"
#include "UDBFIndexTree.h"

// Helpers for the index format tests: a reference model of a tag (record
// number -> value) that the tree is compared against after every phase.
namespace tabulith::dbf::test {

// Builds the key of value v (an integer that orders the values) for tag 0.
using TKeyOfValue = std::function<std::string(long long v)>;

struct TTagModel {
  std::map<int, long long> Values;  // record number -> value
  int NextRecNo = 1;
};

// The tree's in-order walk equals the model's keys sorted by value, the
// (key, record) pairs equal the model's, every node keeps its limits, and
// the tree stays shallow: with branches of two children or more, twice the
// depth of a binary tree of every key ever stored is plenty.
inline void ExpectTreeMatches(TDBFIndexTree& index, const TTagModel& model,
                              const TKeyOfValue& keyOf, const std::string& phase) {
  ASSERT_EQ(index.CheckTree(0), "") << phase;
  std::size_t depth = index.GetLeftmostEntry(0).size();
  double stored = model.NextRecNo + 1.0;
  EXPECT_LE(static_cast<double>(depth), 2 * std::log2(stored) + 2) << phase;
  auto walk = index.Walk(0);
  std::vector<std::pair<long long, int>> expected;
  for (const auto& [recNo, v] : model.Values) expected.emplace_back(v, recNo);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(walk.size(), expected.size()) << phase;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    ASSERT_EQ(walk[i].first, keyOf(expected[i].first)) << phase << " at " << i;
  }
  std::vector<std::pair<std::string, int>> gotPairs(walk.begin(), walk.end());
  std::vector<std::pair<std::string, int>> wantPairs;
  for (const auto& [v, recNo] : expected) wantPairs.emplace_back(keyOf(v), recNo);
  std::sort(gotPairs.begin(), gotPairs.end());
  std::sort(wantPairs.begin(), wantPairs.end());
  ASSERT_EQ(gotPairs, wantPairs) << phase;
}

// Runs insert, edit and delete phases over tag 0 of `index` with values from
// `values` (called with the random engine), checks the tree after each phase,
// and finally rebuilds the tag from an empty tree (zap, then every live
// record again) and checks that it holds the same ordered content.
inline void RunTagLoad(TDBFIndexTree& index, const TKeyOfValue& keyOf,
                       const std::function<long long(std::mt19937&, int)>& values, int count,
                       unsigned seed) {
  std::mt19937 random(seed);
  TTagModel model;
  auto insert = [&](long long v) {
    int recNo = model.NextRecNo++;
    model.Values[recNo] = v;
    index.Add(0, recNo, keyOf(v));
  };
  for (int i = 0; i < count; ++i) insert(values(random, i));
  ExpectTreeMatches(index, model, keyOf, "after inserts");
  if (::testing::Test::HasFatalFailure()) return;

  std::vector<int> live;
  for (const auto& entry : model.Values) live.push_back(entry.first);
  for (int i = 0; i < count / 2; ++i) {
    int recNo = live[random() % live.size()];
    long long v = values(random, i);
    index.Delete(0, recNo, keyOf(model.Values[recNo]));
    index.Add(0, recNo, keyOf(v));
    model.Values[recNo] = v;
  }
  ExpectTreeMatches(index, model, keyOf, "after edits");
  if (::testing::Test::HasFatalFailure()) return;

  std::shuffle(live.begin(), live.end(), random);
  for (int i = 0; i < count * 2 / 3; ++i) {
    int recNo = live[i];
    index.Delete(0, recNo, keyOf(model.Values[recNo]));
    model.Values.erase(recNo);
  }
  // Removing what is not there changes nothing.
  index.Delete(0, 999999, keyOf(values(random, 0)));
  ExpectTreeMatches(index, model, keyOf, "after deletes");
  if (::testing::Test::HasFatalFailure()) return;

  for (int i = 0; i < count / 2; ++i) insert(values(random, i));
  ExpectTreeMatches(index, model, keyOf, "after inserts into a thinned tree");
  if (::testing::Test::HasFatalFailure()) return;

  auto before = index.Walk(0);
  index.ZapIndex();
  EXPECT_TRUE(index.Walk(0).empty());
  for (const auto& [recNo, v] : model.Values) index.Add(0, recNo, keyOf(v));
  ExpectTreeMatches(index, model, keyOf, "after rebuilding");
  auto after = index.Walk(0);
  std::vector<std::string> keysBefore;
  std::vector<std::string> keysAfter;
  for (const auto& e : before) keysBefore.push_back(e.first);
  for (const auto& e : after) keysAfter.push_back(e.first);
  EXPECT_EQ(keysBefore, keysAfter);
}

// Value patterns: ascending, descending, random over a wide range, and
// random over a few values (many duplicates).
inline std::vector<std::pair<std::string, std::function<long long(std::mt19937&, int)>>>
ValuePatterns(long long range) {
  return {
      {"ascending", [](std::mt19937&, int i) { return static_cast<long long>(i); }},
      {"descending", [](std::mt19937&, int i) { return 100000LL - i; }},
      {"random",
       [range](std::mt19937& r, int) { return static_cast<long long>(r() % range) - range / 2; }},
      {"duplicates", [](std::mt19937& r, int) { return static_cast<long long>(r() % 7); }},
  };
}

}  // namespace tabulith::dbf::test
