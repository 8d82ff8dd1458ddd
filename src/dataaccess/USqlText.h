#pragma once

#include <cstddef>
#include <string_view>

// Scanning SQL text for the connection layer: where quoted texts, quoted
// names and comments end, so that ';' and ':' inside them are left alone.
namespace tabulith {

// When `at` starts a quoted text ('...'), a quoted name ("...", [...],
// `...`), a line comment (-- to the end of the line) or a block comment
// (/* ... */), the position just after it (the end of the text when it is
// not closed); otherwise `at` itself. A doubled quote inside a quoted text
// or name is part of it.
std::size_t SkipQuotedOrComment(std::string_view sql, std::size_t at);

// True when `at` starts a comment.
bool IsCommentStart(std::string_view sql, std::size_t at);

}  // namespace tabulith
