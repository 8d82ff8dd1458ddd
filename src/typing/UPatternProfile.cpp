#include "UPatternProfile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <optional>
#include <string>

namespace tabulith {

TCharSet TCharSet::All() {
  TCharSet set;
  set.bits_[0] = set.bits_[1] = ~std::uint64_t{0};
  return set;
}

TCharSet TCharSet::Digits() {
  TCharSet set;
  set.AddRange('0', '9');
  return set;
}

TCharSet TCharSet::OfText(std::string_view text) {
  TCharSet set;
  for (char c : text) set.Add(static_cast<unsigned char>(c));
  return set;
}

void TCharSet::AddRange(unsigned char low, unsigned char high) {
  for (unsigned c = low; c <= high; ++c) Add(static_cast<unsigned char>(c));
}

void TCharSet::Merge(const TCharSet& other) {
  bits_[0] |= other.bits_[0];
  bits_[1] |= other.bits_[1];
}

TCharSet TCharSet::Complement() const {
  TCharSet set;
  set.bits_[0] = ~bits_[0];
  set.bits_[1] = ~bits_[1];
  // A negation always admits multi-byte characters other than those named.
  set.SetBit(kOtherBit);
  return set;
}

int TCharSet::Count() const {
  return std::popcount(bits_[0]) + std::popcount(bits_[1]);
}

namespace {

// The summary of one piece of an expression.
struct TPiece {
  TCharSet chars;                  // characters a match of the piece may contain
  std::vector<TCharSet> required;  // every match holds a character of each class
};

TCharSet Spaces() {  // \s without Unicode properties
  TCharSet set;
  set.AddRange('\t', '\r');
  set.Add(' ');
  return set;
}

TCharSet WordChars() {
  TCharSet set = TCharSet::Digits();
  set.AddRange('A', 'Z');
  set.AddRange('a', 'z');
  set.Add('_');
  return set;
}

bool IsAsciiPunctuation(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 128 && std::ispunct(u);
}

// Recursive descent over the expression text. Any construct outside the
// known subset sets `failed`, and the caller then falls back to "anything".
class TProfileParser {
 public:
  explicit TProfileParser(std::string_view pattern) : text_(pattern) {}

  std::optional<TPiece> Parse() {
    TPiece piece = Alternation();
    if (failed_ || pos_ != text_.size()) return std::nullopt;
    // Only a match that must span the whole text limits the characters the
    // text may hold; any other match leaves the rest of the text free.
    bool spansWholeText =
        topBranches_ == 1 && !text_.empty() && text_.front() == '^' && endsWithDollar_;
    if (!spansWholeText) piece.chars = TCharSet::All();
    // "$" also matches before a final line feed.
    if (sawDollar_) piece.chars.Add('\n');
    return piece;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  TPiece Alternation() {
    std::vector<TPiece> branches;
    branches.push_back(Sequence());
    while (!failed_ && !AtEnd() && Peek() == '|') {
      ++pos_;
      branches.push_back(Sequence());
    }
    if (depth_ == 0) topBranches_ = branches.size();
    if (branches.size() == 1) return branches.front();
    TPiece result;
    bool everyBranchRequires = true;
    TCharSet either;
    for (const TPiece& branch : branches) {
      result.chars.Merge(branch.chars);
      if (branch.required.empty()) {
        everyBranchRequires = false;
        continue;
      }
      // A branch needs a character of each of its classes, so certainly one of
      // its smallest class; the alternation needs one of the union of those.
      either.Merge(*std::min_element(
          branch.required.begin(), branch.required.end(),
          [](const TCharSet& a, const TCharSet& b) { return a.Count() < b.Count(); }));
    }
    if (everyBranchRequires) result.required.push_back(either);
    return result;
  }

  TPiece Sequence() {
    TPiece result;
    while (!failed_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
      TPiece atom = Atom();
      if (failed_) break;
      bool atomIsDollar = lastAtomWasDollar_;
      std::optional<int> minimum = Quantifier();
      if (failed_) break;
      if (depth_ == 0) endsWithDollar_ = atomIsDollar && !minimum;
      result.chars.Merge(atom.chars);
      if (minimum.value_or(1) > 0)
        result.required.insert(result.required.end(), atom.required.begin(), atom.required.end());
    }
    return result;
  }

  // The minimum count of a quantifier after an atom, or none when there is no quantifier.
  std::optional<int> Quantifier() {
    if (AtEnd()) return std::nullopt;
    std::optional<int> minimum;
    char c = Peek();
    if (c == '?' || c == '*') {
      minimum = 0;
      ++pos_;
    } else if (c == '+') {
      minimum = 1;
      ++pos_;
    } else if (c == '{') {
      minimum = Counted();
    }
    // A lazy or possessive mark changes how, not what, the quantifier matches.
    if (minimum && !AtEnd() && (Peek() == '?' || Peek() == '+')) ++pos_;
    return minimum;
  }

  std::optional<int> Counted() {
    std::size_t close = text_.find('}', pos_);
    if (close == std::string_view::npos) return Fail();
    std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
    std::string_view low = body.substr(0, body.find(','));
    if (low.empty() ||
        !std::all_of(low.begin(), low.end(), [](char d) { return d >= '0' && d <= '9'; }))
      return Fail();
    pos_ = close + 1;
    return std::stoi(std::string(low));
  }

  TPiece Atom() {
    char c = Peek();
    ++pos_;
    lastAtomWasDollar_ = c == '$';
    switch (c) {
      case '(': {
        if (!AtEnd() && Peek() == '?') return FailPiece();
        ++depth_;
        TPiece inner = Alternation();
        --depth_;
        if (AtEnd() || Peek() != ')') return FailPiece();
        ++pos_;
        lastAtomWasDollar_ = false;  // an anchor inside a group is not taken as the end
        return inner;
      }
      case '[':
        return Required(ClassBody());
      case '.':
        return TPiece{TCharSet::All(), {}};
      case '^':
        return TPiece{};
      case '$':
        sawDollar_ = true;
        return TPiece{};
      case '\\':
        return Required(Escape());
      case '*':
      case '+':
      case '?':
      case '{':
      case ')':
      case '|':
        return FailPiece();
      default: {
        TCharSet set;
        set.Add(static_cast<unsigned char>(c));
        // The continuation bytes of a multi-byte character fall in the same class.
        while (static_cast<unsigned char>(c) >= 0x80 && !AtEnd() &&
               (static_cast<unsigned char>(Peek()) & 0xC0) == 0x80)
          ++pos_;
        return Required(set);
      }
    }
  }

  static TPiece Required(const TCharSet& set) { return TPiece{set, {set}}; }

  // An escape outside or inside a class; the backslash is already consumed.
  TCharSet Escape() {
    if (AtEnd()) return FailSet();
    char c = Peek();
    ++pos_;
    switch (c) {
      case 'd':
        return TCharSet::Digits();
      case 'D':
        return TCharSet::Digits().Complement();
      case 's':
        return Spaces();
      case 'S':
        return Spaces().Complement();
      case 'w':
        return WordChars();
      case 'W':
        return WordChars().Complement();
      default:
        if (!IsAsciiPunctuation(c)) return FailSet();
        TCharSet set;
        set.Add(static_cast<unsigned char>(c));
        return set;
    }
  }

  // A character class; the "[" is already consumed.
  TCharSet ClassBody() {
    bool negated = !AtEnd() && Peek() == '^';
    if (negated) ++pos_;
    TCharSet set;
    bool first = true;
    while (!failed_) {
      if (AtEnd()) return FailSet();
      char c = Peek();
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      ++pos_;
      if (c == '[' && !AtEnd() && (Peek() == ':' || Peek() == '.' || Peek() == '='))
        return FailSet();
      if (c == '\\') {
        set.Merge(Escape());
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        set.Add(static_cast<unsigned char>(c));
        while (!AtEnd() && (static_cast<unsigned char>(Peek()) & 0xC0) == 0x80) ++pos_;
        continue;
      }
      if (pos_ + 1 < text_.size() && Peek() == '-' && text_[pos_ + 1] != ']') {
        char high = text_[pos_ + 1];
        if (high == '\\' || static_cast<unsigned char>(high) >= 0x80 || high < c) return FailSet();
        set.AddRange(static_cast<unsigned char>(c), static_cast<unsigned char>(high));
        pos_ += 2;
        continue;
      }
      set.Add(static_cast<unsigned char>(c));
    }
    return negated ? set.Complement() : set;
  }

  std::nullopt_t Fail() {
    failed_ = true;
    return std::nullopt;
  }
  TPiece FailPiece() {
    failed_ = true;
    return TPiece{};
  }
  TCharSet FailSet() {
    failed_ = true;
    return TCharSet::All();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  bool sawDollar_ = false;
  bool lastAtomWasDollar_ = false;
  bool endsWithDollar_ = false;
  std::size_t topBranches_ = 1;
  int depth_ = 0;
};

// Keeps the classes that say most: a class containing another one is implied
// by it, and a class of every character says nothing.
std::vector<TCharSet> Simplified(std::vector<TCharSet> classes) {
  std::vector<TCharSet> kept;
  std::sort(classes.begin(), classes.end(),
            [](const TCharSet& a, const TCharSet& b) { return a.Count() < b.Count(); });
  for (const TCharSet& candidate : classes) {
    if (candidate == TCharSet::All()) continue;
    bool implied = std::any_of(kept.begin(), kept.end(),
                               [&](const TCharSet& k) { return k.IsSubsetOf(candidate); });
    if (!implied) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace

TPatternProfile TPatternProfile::Of(std::string_view pattern) {
  TPatternProfile profile;
  std::optional<TPiece> piece = TProfileParser(pattern).Parse();
  if (!piece) return profile;
  profile.permitted_ = piece->chars;
  profile.required_ = Simplified(std::move(piece->required));
  profile.analysed_ = true;
  return profile;
}

}  // namespace tabulith
