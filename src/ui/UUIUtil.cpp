/*
 * Implements the message boxes, the character-safe UTF-8 cut and the busy cursor declared in the
 * header. Every box takes its title from the application's display name, and ShowError writes the
 * text to the program's log before it shows the box.
 */
#include "UUIUtil.h"

#include <QApplication>
#include <QMessageBox>

#include "ULogger.h"

namespace tabulith {

namespace {
QString Title() {
  return QApplication::applicationDisplayName();
}
}  // namespace

void ShowMessage(QWidget* parent, const std::string& text) {
  QMessageBox::information(parent, Title(), QStr(text));
}

void ShowError(QWidget* parent, const std::string& text) {
  TLog::GetLogger().Error(text);
  QMessageBox::critical(parent, Title(), QStr(text));
}

bool AskYesNo(QWidget* parent, const std::string& question) {
  return QMessageBox::question(parent, Title(), QStr(question), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

bool AskOkCancel(QWidget* parent, const std::string& question) {
  return QMessageBox::question(parent, Title(), QStr(question),
                               QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
}

// Counts lead bytes and cuts at the next one once `count` characters are counted. For "añb" with
// count 2, the lead bytes are at 0, 1 and 3, so the cut falls at index 3 and gives "añ". A text of
// `count` characters or fewer comes back whole.
std::string CutToChars(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that does not continue a sequence starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

TBusyCursor::TBusyCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
TBusyCursor::~TBusyCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace tabulith
