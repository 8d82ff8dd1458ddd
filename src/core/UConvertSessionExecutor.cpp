#include "UConvertSessionExecutor.h"

#include <fmt/printf.h>

#include "UApp.h"
#include "UBatchOutputer.h"
#include "UConvertSession.h"
#include "UException.h"
#include "UFileUtil.h"
#include "ULogger.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kLockedFileMessage = "I/O error 32";
constexpr const char* kLockedFileHint =
    "Please close data file if it is opened in other application.";

}  // namespace

TConvertSessionExecutor::TConvertSessionExecutor()
    : converter_(std::make_unique<TGridDataConverter>()) {}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

TOutputer& TConvertSessionExecutor::Out() {
  if (outputer_) return *outputer_;
  if (!defaultOutputer_) defaultOutputer_ = std::make_unique<TLogConvertOutputer>();
  return *defaultOutputer_;
}

void TConvertSessionExecutor::DumpRecentSession() {
  // The last run session is kept for support: whatever it held can be
  // replayed.
  std::string path;
  try {
    path = JoinPath(AppDataFolder(), "recent." + session_->SessionFileSetting().DefaultExt);
    std::string error = TryWriteTextFile("", path);
    if (!error.empty()) {
      TLog::GetLogger().Debug("Cannot create template session file \"" + path + "\": " + error);
      return;
    }
    session_->SaveModels(path);
    TLog::GetLogger().Debug(LoadTextFile(path));
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Cannot dump session file: ") + e.what());
  }
}

bool TConvertSessionExecutor::Execute() {
  bool ok = true;
  runComplete_ = false;
  if (TApp::IsGUIMode()) DumpRecentSession();
  try {
    itemCount_ = session_->ItemCount();
    if (batchOutputer_) {
      batchOutputer_->Reset();
      batchOutputer_->SetItemCount(itemCount_);
    }
    Out().AttachStatus(converter_->Status());
    RunItems();
  } catch (const std::exception& e) {
    ok = false;
    try {
      Out().Output(e.what());
    } catch (const std::exception&) {
      // The error log below still receives the message.
    }
    TLog::GetLogger().Error(std::string("In TConvertSessionExecutor.Execute, ") + e.what());
  }
  TExceptionStat::ReportIfErrors("Convert Has Exception.");
  return ok && runComplete_;
}

void TConvertSessionExecutor::Stop() {
  stopRequested_ = true;
  converter_->Stop();
  Out().Output("Stopped");
}

void TConvertSessionExecutor::Say(const std::string& text) {
  Out().Output(text);
  TLog::GetLogger().Debug(text);
}

void TConvertSessionExecutor::ItemFailed(const std::exception& error, const std::string& where) {
  std::string message = error.what();
  Out().Output("Convert Failed");
  Out().Output("ConvertSessionExecutor.Convert " + where + " Exception");
  Out().Output(message);
  if (Trim(message) == kLockedFileMessage) Out().Output(kLockedFileHint);
  ItemResult(kItemResultFailed);
  TLog::GetLogger().Error("In " + where + ", " + message);
}

void TConvertSessionExecutor::ItemResult(const std::string& result) {
  if (!batchOutputer_) return;
  batchOutputer_->BeginItem(session_->SourceItemName());
  batchOutputer_->SetItemResult(result);
  if (result != kItemResultFailed) batchOutputer_->SetItemRows(converter_->Status().ConvertedRows);
  batchOutputer_->SetItemDest(session_->DestItemName());
}

void TConvertSessionExecutor::RunItem(int index) {
  std::string name;
  try {
    session_->ConfigOne(index);
    name = session_->CurrentSourceOptions().SourceDesc();
  } catch (const std::exception& e) {
    ItemFailed(e, "ConvertSession.ConfigOne(" + std::to_string(index) + ")");
    if (name.empty()) name = "Item on index: " + std::to_string(index);
    failedItems_.push_back(name);
    return;
  }
  std::int64_t converted = 0;
  bool partly = false;
  if (session_->NeedConvertData()) {
    converter_->SetItem(&session_->Item());
    try {
      converter_->Execute();
    } catch (const std::exception& e) {
      std::string reason = converter_->Step().empty() ? e.what() : converter_->Step();
      TLog::GetLogger().Debug(
          fmt::sprintf("MaybeExceptReason: %s , DataIndex: %d. ", reason, converter_->LoopCount()));
      ItemFailed(e, "GridDataConverter.Execute");
      failedItems_.push_back(name);
      return;
    }
    converted = converter_->Status().ConvertedRows;
    partly = converter_->IsStopped() || converter_->Status().ErrorRows > 0;
  }
  try {
    session_->AfterConvertOne(index);
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug("ConvertSession.AfterConvertOne(" + std::to_string(index) +
                            "): " + e.what());
  }
  totalRecords_ += converted;
  (partly ? failedItems_ : succeededItems_).push_back(name);
  ItemResult(partly ? kItemResultPartly : kItemResultSuccess);
}

void TConvertSessionExecutor::FinishOpenWriter() {
  // A stopped N-to-1 run, or one whose last item failed, still closes the
  // destination the earlier items wrote into.
  try {
    converter_->FinishOpenWriter();
  } catch (const std::exception& e) {
    Out().Output(e.what());
    TLog::GetLogger().Error(std::string("In TGridDataConverter.FinishOpenWriter, ") + e.what());
    runComplete_ = false;
  }
}

void TConvertSessionExecutor::SaySummary(int attempted) {
  std::string word = session_->ConvertTypeOptions().SetKindWord();
  int failed = static_cast<int>(failedItems_.size());
  Say("Total " + std::to_string(itemCount_) + " " + word);
  Say("Converted " + std::to_string(attempted) + " " + word);
  Say("Succeeded " + std::to_string(attempted - failed) + " " + word);
  Say("Failed (partly) " + std::to_string(failed) + " " + word);
  if (failed > 0) {
    Say("Failed (partly) " + word + ":");
    for (const std::string& name : failedItems_) Say(name);
  }
}

void TConvertSessionExecutor::RunItems() {
  totalRecords_ = 0;
  failedItems_.clear();
  succeededItems_.clear();
  Say("Start Convert");
  int index = 0;
  for (; index < itemCount_ && !stopRequested_; ++index) RunItem(index);
  runComplete_ = index == itemCount_ && failedItems_.empty();
  FinishOpenWriter();
  stopRequested_ = false;
  Say("Total Convert Records: " + std::to_string(totalRecords_));
  Say("End Convert");
  if (itemCount_ > 1) SaySummary(index);
  if (batchOutputer_) batchOutputer_->Finish(totalRecords_);
  session_->SourceSetOptions().AfterConvertAll(succeededItems_);
}

}  // namespace tabulith
