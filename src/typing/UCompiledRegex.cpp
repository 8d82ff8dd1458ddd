#include "UCompiledRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>

#include "UException.h"

namespace tabulith {

TCompiledRegex::TCompiledRegex(std::string_view pattern) : pattern_(pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw Exception("Invalid regular expression \"" + pattern_ + "\" at " + std::to_string(offset) +
                    ": " + reinterpret_cast<char*>(message));
  }
  // Without JIT support the interpreter does the same work, only slower.
  jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  uint32_t count = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
  captureCount_ = static_cast<int>(count);
  matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!matchData_) {
    pcre2_code_free(code_);
    throw Exception("Out of memory for regular expression \"" + pattern_ + "\"");
  }
}

TCompiledRegex::~TCompiledRegex() {
  pcre2_match_data_free(matchData_);
  pcre2_code_free(code_);
}

TCompiledRegex::TCompiledRegex(TCompiledRegex&& other) noexcept
    : pattern_(std::move(other.pattern_)),
      code_(std::exchange(other.code_, nullptr)),
      matchData_(std::exchange(other.matchData_, nullptr)),
      captureCount_(other.captureCount_),
      jit_(other.jit_) {}

TCompiledRegex& TCompiledRegex::operator=(TCompiledRegex&& other) noexcept {
  if (this != &other) {
    pcre2_match_data_free(matchData_);
    pcre2_code_free(code_);
    pattern_ = std::move(other.pattern_);
    code_ = std::exchange(other.code_, nullptr);
    matchData_ = std::exchange(other.matchData_, nullptr);
    captureCount_ = other.captureCount_;
    jit_ = other.jit_;
  }
  return *this;
}

int TCompiledRegex::Run(std::string_view subject) const {
  auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The JIT entry skips the option checks of the general entry; the pattern was
  // compiled for invalid UTF-8, so it needs no subject check either.
  if (jit_) return pcre2_jit_match(code_, text, subject.size(), 0, 0, matchData_, nullptr);
  return pcre2_match(code_, text, subject.size(), 0, 0, matchData_, nullptr);
}

bool TCompiledRegex::IsMatch(std::string_view subject) const {
  return Run(subject) > 0;
}

bool TCompiledRegex::Match(std::string_view subject, std::vector<TRegexSpan>& spans) const {
  spans.clear();
  int rc = Run(subject);
  if (rc <= 0) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
  spans.resize(static_cast<std::size_t>(captureCount_) + 1);
  // Groups after the highest one that took part in the match stay unset.
  for (std::size_t g = 0; g < static_cast<std::size_t>(rc); ++g) {
    if (ovector[2 * g] == PCRE2_UNSET) continue;
    spans[g].start = ovector[2 * g];
    spans[g].end = ovector[2 * g + 1];
  }
  return true;
}

}  // namespace tabulith
