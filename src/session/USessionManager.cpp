#include "USessionManager.h"

#include <cstdio>

#include "UConvertSession.h"
#include "UConvertSessionObjectFactory.h"
#include "UFileUtil.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

bool TConvertSessionManager::IsChanged(TConvertSession& session) {
  if (session.FileName().empty() || !FileExists(session.FileName())) return true;
  std::unique_ptr<TConvertSession> saved = session.CloneEmpty();
  try {
    saved->LoadFromFile(session.FileName());
  } catch (const std::exception&) {
    return true;  // a file that no longer loads is no saved state
  }
  return !session.IsSame(*saved);
}

bool TConvertSessionManager::AskSaveIfChanged(TConvertSession& session, const TAsk& ask) {
  bool blank =
      session.FileName().empty() && (session.DestItemName().empty() || session.ItemCount() == 0);
  if (blank || !IsChanged(session)) return false;
  std::string name = session.FileName().empty() ? session.Description() : session.FileName();
  return ask("Save changed session now?\r\n" + name);
}

std::string TConvertSessionManager::SessionFileName(const std::string& typed,
                                                    const std::string& defaultExt,
                                                    std::string& error) {
  error.clear();
  std::string name = Trim(typed);
  if (name.empty()) {
    error = "Please choose/enter Sessoin file.";
    return std::string();
  }
  if (ExtractFilePath(name).empty()) name = JoinPath(DocumentsFolder(), ReplaceAll(name, " ", "_"));
  if (ExtractFileExt(name).empty()) name += "." + defaultExt;
  if (!FileExists(name)) {
    std::string failure = TryWriteTextFile("", name);
    if (!failure.empty()) {
      error = "Can not create Session file \"" + name + "\": " + failure +
              ", please select another file.";
      return std::string();
    }
    std::remove(name.c_str());
  }
  return name;
}

std::string TConvertSessionManager::SaveAs(TConvertSession& session, const std::string& typed) {
  std::string error;
  std::string name = SessionFileName(typed, session.SessionFileSetting().DefaultExt, error);
  if (!error.empty()) return error;
  session.SaveToFile(name);
  return std::string();
}

}  // namespace tabulith
