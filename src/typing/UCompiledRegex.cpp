#include "UCompiledRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "UException.h"

namespace tabulith {

// A compiled pattern, JIT code included: never changed once made, so that
// objects on any thread match with it at once, each with its own match block.
struct TRegexCode {
  pcre2_code* Code = nullptr;
  bool Jit = false;
  int CaptureCount = 0;
  TRegexCode() = default;
  TRegexCode(const TRegexCode&) = delete;
  TRegexCode& operator=(const TRegexCode&) = delete;
  ~TRegexCode() { pcre2_code_free(Code); }
};

namespace {

std::shared_ptr<const TRegexCode> CompileCode(const std::string& pattern) {
  auto compiled = std::make_shared<TRegexCode>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!compiled->Code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw Exception("Invalid regular expression \"" + pattern + "\" at " + std::to_string(offset) +
                    ": " + reinterpret_cast<char*>(message));
  }
  // Without JIT support the interpreter does the same work, only slower.
  compiled->Jit = pcre2_jit_compile(compiled->Code, PCRE2_JIT_COMPLETE) == 0;
  uint32_t count = 0;
  pcre2_pattern_info(compiled->Code, PCRE2_INFO_CAPTURECOUNT, &count);
  compiled->CaptureCount = static_cast<int>(count);
  return compiled;
}

// The patterns are the program's own tables (a date detector compiles some
// hundred of them, and every session load makes several detectors), so the
// codes are kept for the process; a bound keeps any other use from growing
// it without end.
std::shared_ptr<const TRegexCode> CodeOf(const std::string& pattern) {
  constexpr std::size_t kMaxKept = 4096;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const TRegexCode>> kept;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = kept.find(pattern); it != kept.end()) return it->second;
  std::shared_ptr<const TRegexCode> code = CompileCode(pattern);
  if (kept.size() < kMaxKept) kept.emplace(pattern, code);
  return code;
}

}  // namespace

TCompiledRegex::TCompiledRegex(std::string_view pattern)
    : pattern_(pattern), code_(CodeOf(pattern_)) {
  jit_ = code_->Jit;
  captureCount_ = code_->CaptureCount;
  matchData_ = pcre2_match_data_create_from_pattern(code_->Code, nullptr);
  if (!matchData_) throw Exception("Out of memory for regular expression \"" + pattern_ + "\"");
}

TCompiledRegex::~TCompiledRegex() {
  pcre2_match_data_free(matchData_);
}

TCompiledRegex::TCompiledRegex(TCompiledRegex&& other) noexcept
    : pattern_(std::move(other.pattern_)),
      code_(std::move(other.code_)),
      matchData_(std::exchange(other.matchData_, nullptr)),
      captureCount_(other.captureCount_),
      jit_(other.jit_) {}

TCompiledRegex& TCompiledRegex::operator=(TCompiledRegex&& other) noexcept {
  if (this != &other) {
    pcre2_match_data_free(matchData_);
    pattern_ = std::move(other.pattern_);
    code_ = std::move(other.code_);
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
  if (jit_) return pcre2_jit_match(code_->Code, text, subject.size(), 0, 0, matchData_, nullptr);
  return pcre2_match(code_->Code, text, subject.size(), 0, 0, matchData_, nullptr);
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
