// Index entry keys: bytes kept in place up to a size, on the heap beyond it,
// with every copy, move and growth between the two.
#include "UIndexEntryKey.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tabulith::dbf::test {
namespace {

constexpr std::size_t kInline = TIndexEntryKey::kInline;

// Distinct bytes per length and seed, so that a copy of the wrong key or of
// stale bytes shows.
std::string Bytes(std::size_t length, char seed) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(seed + i % 23));
  return s;
}

const std::vector<std::size_t> kLengths = {0, 5, kInline - 1, kInline, kInline + 1, 240};

TEST(IndexEntryKeyTest, CopiesAndMovesKeepTheBytesEitherSideOfTheInlineSize) {
  for (std::size_t from : kLengths) {
    for (std::size_t to : kLengths) {
      SCOPED_TRACE(testing::Message() << from << " bytes over " << to);
      const std::string a = Bytes(from, 'a');
      const std::string b = Bytes(to, 'K');
      const TIndexEntryKey source(a);

      TIndexEntryKey copied = source;
      EXPECT_EQ(copied.view(), a);

      TIndexEntryKey assigned(b);
      assigned = source;
      EXPECT_EQ(assigned.view(), a);
      EXPECT_EQ(source.view(), a);

      TIndexEntryKey moved(b);
      TIndexEntryKey taken(a);
      moved = std::move(taken);
      EXPECT_EQ(moved.view(), a);
      EXPECT_TRUE(taken.empty());  // NOLINT: a moved-from key is left empty
      taken = moved;               // and can take bytes again
      EXPECT_EQ(taken.view(), a);

      TIndexEntryKey constructed(std::move(moved));
      EXPECT_EQ(constructed.view(), a);

      TIndexEntryKey grown(a);
      grown.append(b.data(), b.size()).append(3, ' ');
      EXPECT_EQ(grown.view(), a + b + "   ");
      grown.assign(b);
      EXPECT_EQ(grown.view(), b);

      TIndexEntryKey self(a);
      const TIndexEntryKey& alias = self;
      self = alias;
      EXPECT_EQ(self.view(), a);
    }
  }
}

TEST(IndexEntryKeyTest, ComparesByBytes) {
  const std::string zeros("\0\0A", 3);
  EXPECT_EQ(TIndexEntryKey(zeros).size(), 3u);
  EXPECT_EQ(TIndexEntryKey(zeros), TIndexEntryKey(zeros));
  EXPECT_NE(TIndexEntryKey(zeros), TIndexEntryKey(std::string("\0\0B", 3)));
  EXPECT_NE(TIndexEntryKey("AB"), TIndexEntryKey("AB "));
  EXPECT_EQ(TIndexEntryKey(Bytes(240, 'x')), Bytes(240, 'x'));
}

}  // namespace
}  // namespace tabulith::dbf::test
