#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Controllers bind one part of a wizard page to one option model: they copy
// the model into the controls (LoadFromModel) and back (SaveToModel), check
// the controls (Validate) and report changes the user makes. While a
// controller fills its controls, its change notifications are suspended, so
// filling never looks like an edit.
namespace tabulith {

class TDataConvertModel;

class TDataConvertController {
 public:
  using TChange = std::function<void()>;
  virtual ~TDataConvertController() = default;

  // Virtual operations, in this order.
  virtual void SaveToModel() {}
  virtual void LoadFromModel() {}
  virtual void CreateView() {}
  virtual void InitUIForSubControllers() {}
  virtual bool Validate() { return true; }

  // LoadFromModel with notifications suspended; a failure is logged with the
  // class name and raised as "Can not load session".
  void LoadSessionOptions();
  // SaveToModel; a failure is logged and raised as "Can not save session".
  void SaveSessionOptions();
  bool ValidateController() { return Validate(); }

  void SetOnChange(TChange change) { onChange_ = std::move(change); }
  // The model whose AfterLoad refreshes derived data after a change (may be
  // null).
  void SetChangeModel(TDataConvertModel* model) { changeModel_ = model; }
  bool Suspended() const { return suspended_ > 0; }

 protected:
  // A control changed: stores the controls, refreshes the model and tells
  // the wizard; nothing while suspended.
  void NotifyChange();

  class TSuspend {
   public:
    explicit TSuspend(TDataConvertController& c) : c_(c) { ++c_.suspended_; }
    ~TSuspend() { --c_.suspended_; }

   private:
    TDataConvertController& c_;
  };

 private:
  std::string ClassName() const;
  TChange onChange_;
  TDataConvertModel* changeModel_ = nullptr;
  int suspended_ = 0;
};

// The controllers of one wizard, in order, for loading, storing and checking
// them all at once.
class TConvertSessionFormMapper {
 public:
  void Add(TDataConvertController* controller) { controllers_.push_back(controller); }
  void LoadViews();
  void SaveViews();
  // Every controller's check, stopping at the first failure.
  bool ValidateAll();

 private:
  std::vector<TDataConvertController*> controllers_;
};

}  // namespace tabulith
