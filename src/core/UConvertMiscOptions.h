#pragma once

#include <string>

#include "UDataConvertModel.h"

namespace tabulith {

// How many failing rows an item tolerates, and the run log of the window.
class TConvertMiscOptions : public TDataConvertModel {
 public:
  static constexpr int kLoadedErrorsToAllow = 50;

  // Keys "ErrorsToAllow" (50 when missing on load) and "LogFile".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  // The application-data folder + today "yyyymmdd" + ".log".
  static std::string ProposedLogFile();

  int ErrorsToAllow = 0;  // 0: no limit
  std::string LogFile;
};

}  // namespace tabulith
