#include "USessionManager.h"

#include <cstdio>

#include "UConvertSession.h"
#include "UConvertSessionObjectFactory.h"
#include "UFileUtil.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

bool TConvertSessionManager::IsChanged(TConvertSession& session) {
  try {
    if (session.FileName().empty() || !FileExists(session.FileName())) return true;
    std::unique_ptr<TConvertSession> saved = session.CloneEmpty();
    saved->ReadSettings(session.FileName());
    return !session.IsSame(*saved);
  } catch (const std::exception& error) {
    TLog::GetLogger().Error("Comparing the session with " + session.FileName() + ": " +
                            error.what());
    return true;
  }
}

bool TConvertSessionManager::IsBlank(TConvertSession& session) {
  return session.FileName().empty() && (session.DestItemName().empty() || session.ItemCount() == 0);
}

bool TConvertSessionManager::AskSave(TConvertSession& session, const TAsk& ask) {
  std::string name = session.FileName().empty() ? session.Description() : session.FileName();
  return ask("Save changed session now?\r\n" + name);
}

bool TConvertSessionManager::AskSaveIfChanged(TConvertSession& session, const TAsk& ask) {
  if (IsBlank(session) || !IsChanged(session)) return false;
  return AskSave(session, ask);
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
