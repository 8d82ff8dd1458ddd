/*
 * Shared controller plumbing. LoadSessionOptions and SaveSessionOptions wrap a subclass's
 * LoadFromModel and SaveToModel, log any std::exception with the class name, and raise a plain
 * Exception in its place. NotifyChange turns a user edit into a save, a model refresh and a
 * callback. The mapper runs load, save or check over its controllers in the order they were added.
 */
#include "UDataConvertController.h"

#include <typeinfo>

#include "UClassName.h"
#include "UDataConvertModel.h"
#include "UException.h"
#include "ULogger.h"

namespace tabulith {

std::string TDataConvertController::ClassName() const {
  return ClassNameOf(typeid(*this));
}

void TDataConvertController::LoadSessionOptions() {
  // The guard raises the suspend count for the whole load, so edits fired by filling controls
  // return early in NotifyChange. Its destructor lowers the count again even when LoadFromModel
  // throws.
  TSuspend suspend(*this);
  try {
    LoadFromModel();
  } catch (const std::exception& error) {
    TLog::GetLogger().Error("Class: " + ClassName() + ".LoadSessionOptions, " + error.what());
    throw Exception("Can not load session");
  }
}

void TDataConvertController::SaveSessionOptions() {
  try {
    SaveToModel();
  } catch (const std::exception& error) {
    TLog::GetLogger().Error("Class: " + ClassName() + ".SaveSessionOptions, " + error.what());
    throw Exception("Can not save session");
  }
}

void TDataConvertController::NotifyChange() {
  if (Suspended()) return;
  // The controls are saved first, so AfterLoad and the callback see the values the user just
  // entered.
  SaveToModel();
  if (changeModel_) changeModel_->AfterLoad();
  if (onChange_) onChange_();
}

void TConvertSessionFormMapper::LoadViews() {
  for (TDataConvertController* controller : controllers_) controller->LoadSessionOptions();
}

void TConvertSessionFormMapper::SaveViews() {
  for (TDataConvertController* controller : controllers_) controller->SaveSessionOptions();
}

bool TConvertSessionFormMapper::ValidateAll() {
  for (TDataConvertController* controller : controllers_)
    if (!controller->ValidateController()) return false;
  return true;
}

}  // namespace tabulith
