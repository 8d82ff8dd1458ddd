#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A cheap, conservative summary of what a regular expression can match, used
// to skip expressions that cannot possibly match a text before running them.
namespace tabulith {

// A set of character classes: one bit for each ASCII character 0..126 and bit
// 127 for DEL together with every byte of a multi-byte UTF-8 character.
class TCharSet {
 public:
  static constexpr unsigned kOtherBit = 127;

  static unsigned BitOf(unsigned char c) { return c >= kOtherBit ? kOtherBit : c; }
  static TCharSet All();
  static TCharSet Digits();
  static TCharSet OfText(std::string_view text);

  void Add(unsigned char c) { SetBit(BitOf(c)); }
  void AddRange(unsigned char low, unsigned char high);
  void Merge(const TCharSet& other);
  TCharSet Complement() const;

  bool Contains(unsigned char c) const { return HasBit(BitOf(c)); }
  bool IsEmpty() const { return (bits_[0] | bits_[1]) == 0; }
  bool IsSubsetOf(const TCharSet& other) const {
    return (bits_[0] & ~other.bits_[0]) == 0 && (bits_[1] & ~other.bits_[1]) == 0;
  }
  bool Intersects(const TCharSet& other) const {
    return ((bits_[0] & other.bits_[0]) | (bits_[1] & other.bits_[1])) != 0;
  }
  int Count() const;
  bool operator==(const TCharSet& other) const = default;

 private:
  void SetBit(unsigned bit) { bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
  bool HasBit(unsigned bit) const { return (bits_[bit >> 6] >> (bit & 63)) & 1; }

  std::uint64_t bits_[2] = {0, 0};
};

// What any match of an expression is made of: the characters a match may
// contain, and classes of which every match contains at least one character
// (a literal "-" in the expression gives the class {"-"}, a mandatory \d the
// digits). Worked out from the expression text for the plain constructs
// (literals, escapes \d \s \w and their negations, classes, groups,
// alternation, quantifiers, ^ and $); an expression using anything else gets
// a profile that admits every text, so the summary is never wrong, only less
// useful.
class TPatternProfile {
 public:
  static TPatternProfile Of(std::string_view pattern);

  // False only when no text made of exactly these characters can match.
  bool MayMatch(const TCharSet& textChars) const {
    if (!textChars.IsSubsetOf(permitted_)) return false;
    for (const TCharSet& required : required_)
      if (!required.Intersects(textChars)) return false;
    return true;
  }
  // False when every match needs a character of `chars` (a text without any
  // of them cannot match).
  bool CanMatchWithout(const TCharSet& chars) const {
    for (const TCharSet& required : required_)
      if (required.IsSubsetOf(chars)) return false;
    return true;
  }
  bool IsAnalysed() const { return analysed_; }
  const TCharSet& Permitted() const { return permitted_; }
  const std::vector<TCharSet>& Required() const { return required_; }

 private:
  TCharSet permitted_ = TCharSet::All();
  std::vector<TCharSet> required_;
  bool analysed_ = false;
};

}  // namespace tabulith
