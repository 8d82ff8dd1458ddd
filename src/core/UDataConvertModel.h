#pragma once

#include <string>

#include "UClassRegistry.h"

// The base of every option class of a session. Each class reads and writes its
// own keys in the session section it is given; all of a session's models share
// one INI file, which the session writes to disk once every model has saved.
namespace tabulith {

class TIniFile;

class TDataConvertModel : public TRegisteredObject {
 public:
  // Writes the model's keys into `section`.
  virtual void SaveToFile(TIniFile& ini, const std::string& section) {
    (void)ini;
    (void)section;
  }
  // Reads the model's keys from `section`; missing keys leave the documented
  // defaults.
  virtual void LoadFromFile(const TIniFile& ini, const std::string& section) {
    (void)ini;
    (void)section;
  }
  // True when `other` is of the same class and every persisted field is equal.
  virtual bool IsSame(const TDataConvertModel& other) const;
  // Runs after every LoadFromFile.
  virtual void AfterLoad() {}
  // "DataConvertModel class <class>" unless a class says more.
  virtual std::string Description() const;
  // Reads the model's keys and nothing more, for comparing a session with its
  // file: nothing is downloaded, scanned, sampled or opened. Models whose
  // LoadFromFile does more than read keys override it.
  virtual void ReadSettings(const TIniFile& ini, const std::string& section) {
    LoadFromFile(ini, section);
  }
};

}  // namespace tabulith
