/*
 * Finds where a quoted text, quoted name or comment starting at a position ends, so callers can
 * jump over it whole; any other position comes back unchanged.
 */
#include "USqlText.h"

namespace tabulith {

namespace {

// Past the closing `close`, where a doubled `close` does not end the text.
std::size_t SkipQuoted(std::string_view sql, std::size_t at, char close) {
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == close) {
      // A doubled quote such as 'it''s' continues the text; ']' is never treated as doubled, so
      // "[a]]" ends after its first ']'.
      if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

}  // namespace

bool IsCommentStart(std::string_view sql, std::size_t at) {
  if (at + 1 >= sql.size()) return false;
  return (sql[at] == '-' && sql[at + 1] == '-') || (sql[at] == '/' && sql[at + 1] == '*');
}

std::size_t SkipQuotedOrComment(std::string_view sql, std::size_t at) {
  if (at >= sql.size()) return at;
  switch (sql[at]) {
    case '\'':
      return SkipQuoted(sql, at, '\'');
    case '"':
      return SkipQuoted(sql, at, '"');
    case '`':
      return SkipQuoted(sql, at, '`');
    case '[':
      return SkipQuoted(sql, at, ']');
    default:
      break;
  }
  if (!IsCommentStart(sql, at)) return at;
  if (sql[at] == '-') {
    std::size_t end = sql.find('\n', at);
    // A line comment takes its newline with it; an unclosed comment runs to the end of the text.
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  std::size_t end = sql.find("*/", at + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

}  // namespace tabulith
