#pragma once

#include <stdexcept>
#include <string>

namespace tabulith {

// Root of every error the program raises. The message text is behaviour: most
// messages are shown or logged word for word, so callers build them exactly.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A silent abort: the operation stops without any message being shown.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// A file could not be opened, read or written. The text names the file and the
// operating system's reason.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// Text or a value could not be converted (bad integer text, unknown code page).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace tabulith
