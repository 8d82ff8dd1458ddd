#pragma once

#include <functional>
#include <string>

#include "UAppObjects.h"

// Saving and remembering sessions, apart from the windows that ask: whether a
// session changed since it was saved, and saving under a name the user gave
// (a bare name goes into the documents folder, a name without extension gets
// the session kind's).
namespace tabulith {

class TConvertSession;

class TConvertSessionManager : public TSessionManager {
 public:
  // Asks the user a yes/no question; true for yes.
  using TAsk = std::function<bool(const std::string& question)>;

  // A session never saved counts as changed; a saved one is compared with the
  // settings read from its file, without downloading its URL, scanning its
  // folder, sampling its source or opening its table. A comparison that
  // fails for any reason counts as changed: asking once too often loses
  // nothing, closing without asking may lose the user's edits.
  static bool IsChanged(TConvertSession& session);
  // A session not worth asking about: never saved, and without a destination
  // or without items.
  static bool IsBlank(TConvertSession& session);
  // Asks "Save changed session now?" with the file name (or, for a session
  // never saved, its description); true when the user says yes.
  static bool AskSave(TConvertSession& session, const TAsk& ask);
  // AskSave when the session is not blank and changed; false otherwise.
  static bool AskSaveIfChanged(TConvertSession& session, const TAsk& ask);
  // The file a name the user typed stands for, or an error text in `error`:
  // "Please choose/enter Sessoin file." for an empty name, the "Can not
  // create Session file ..." text when a new file cannot be written.
  static std::string SessionFileName(const std::string& typed, const std::string& defaultExt,
                                     std::string& error);
  // Saves the session under the name; "" or the error text.
  static std::string SaveAs(TConvertSession& session, const std::string& typed);
};

}  // namespace tabulith
