#pragma once

#include <QString>
#include <string>

class QWidget;

// Small helpers every window of the program uses: text conversion between
// the program's UTF-8 strings and Qt, the message boxes the program shows, and
// the busy cursor around long work.
namespace tabulith {

inline QString QStr(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline std::string StdStr(const QString& text) {
  return text.toUtf8().toStdString();
}

// An information box with the text, modal to `parent`.
void ShowMessage(QWidget* parent, const std::string& text);
// An error box; used for exceptions a window reports.
void ShowError(QWidget* parent, const std::string& text);
// A question with Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const std::string& question);
// A question with OK and Cancel; true for OK.
bool AskOkCancel(QWidget* parent, const std::string& question);

// The first `count` characters of a UTF-8 text, never cutting a character.
std::string CutToChars(const std::string& text, std::size_t count);

// Shows the busy cursor while it lives.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Runs `action`; an exception is reported in an error box instead of leaving
// a Qt slot. Returns false when it threw.
template <class F>
bool Guarded(QWidget* parent, F&& action) {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    ShowError(parent, error.what());
    return false;
  }
}

}  // namespace tabulith
