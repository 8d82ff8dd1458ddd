#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_match_data_8;

// A Perl-compatible regular expression compiled once and matched many times.
// Patterns and subjects are UTF-8; the expression is compiled in UTF mode and
// with the library's JIT compiler where the platform offers it. Subjects that
// are not valid UTF-8 simply do not match. Matching reuses one match block
// owned by the object, so an object must not be matched from two threads at
// once. The compiled code of a pattern is made once per process and shared,
// read only, by every object of that pattern.
namespace tabulith {

struct TRegexCode;

// Byte offsets of a match or of one capture group inside the subject.
struct TRegexSpan {
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t start = kUnset;
  std::size_t end = kUnset;
  bool IsSet() const { return start != kUnset; }
  std::string_view Of(std::string_view subject) const {
    return IsSet() ? subject.substr(start, end - start) : std::string_view();
  }
};

class TCompiledRegex {
 public:
  // Throws Exception naming the pattern and the position when it does not compile.
  explicit TCompiledRegex(std::string_view pattern);
  ~TCompiledRegex();
  TCompiledRegex(TCompiledRegex&& other) noexcept;
  TCompiledRegex& operator=(TCompiledRegex&& other) noexcept;
  TCompiledRegex(const TCompiledRegex&) = delete;
  TCompiledRegex& operator=(const TCompiledRegex&) = delete;

  const std::string& Pattern() const { return pattern_; }
  int CaptureCount() const { return captureCount_; }
  bool IsJitCompiled() const { return jit_; }

  // True when the expression matches somewhere in the subject.
  bool IsMatch(std::string_view subject) const;
  // Finds the first match. On success `spans` holds the whole match at index 0
  // and every capture group after it (unset groups stay unset); on a miss it
  // is left empty and the result is false.
  bool Match(std::string_view subject, std::vector<TRegexSpan>& spans) const;

 private:
  int Run(std::string_view subject) const;

  std::string pattern_;
  std::shared_ptr<const TRegexCode> code_;
  pcre2_real_match_data_8* matchData_ = nullptr;
  int captureCount_ = 0;
  bool jit_ = false;
};

}  // namespace tabulith
