#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UConvertItem.h"
#include "UConvertMiscOptions.h"
#include "UConvertRowsSelectOptions.h"
#include "UConvertTypeOptions.h"
#include "UDestSetOptions.h"
#include "UItemMapOptions.h"
#include "UMruList.h"
#include "USourceSetOptions.h"

// A session: the six option models of a conversion (type, source set,
// destination set, item map, rows selection, miscellaneous), stored together in
// one section of a session file, and the item object the engine runs one item
// at a time.
namespace tabulith {

class TConvertSessionObjectFactory;

// A session stored in a file and remembered in a recent-file list.
class TTaskSession {
 public:
  virtual ~TTaskSession() = default;

  // Remembers the name, keeps the previous file as name + ".bak" (replacing an
  // older one) and adds the name to the recent list. Throws EInOutError when
  // the backup cannot be made.
  virtual void SaveToFile(const std::string& fileName);
  // Remembers the name and adds it to the recent list.
  virtual void LoadFromFile(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }
  const TSessionFileSetting& SessionFileSetting() const { return sessionFileSetting_; }
  void SetSessionFileSetting(const TSessionFileSetting& setting) { sessionFileSetting_ = setting; }
  // The recent list "Software\Korvane\Tabulith\" + SubKey.
  TMruList MruList() const { return TMruList(sessionFileSetting_.SubKey); }

 protected:
  std::string fileName_;
  TSessionFileSetting sessionFileSetting_;

 private:
  // A recent list that cannot be written never stops a save or a load.
  void AddToMruList(const std::string& fileName) const;
};

class TConvertSession : public TTaskSession {
 public:
  // Creates the models for the type through the factory (which must outlive
  // the session).
  TConvertSession(TConvertSessionObjectFactory& factory,
                  std::unique_ptr<TConvertTypeOptions> typeOptions);
  ~TConvertSession() override;

  void SaveToFile(const std::string& fileName) override;
  // Loads every model in order (each followed by its AfterLoad); an empty
  // ConvertType is then taken from the extension.
  void LoadFromFile(const std::string& fileName) override;
  // Reads every model's keys from the file (ReadSettings) and nothing more:
  // no download, folder scan, sample or table, no AfterLoad, and neither the
  // file name nor the recent list changes. An empty ConvertType is taken from
  // the extension, as a load does. For comparing a session with its file.
  void ReadSettings(const std::string& fileName);
  // Writes every model into Section(), without backup or recent-list entry.
  void SaveModels(const std::string& fileName);
  bool IsSame(const TConvertSession& other) const;
  int ItemCount() const;
  // Makes item `index` current and sets up Item. Throws Exception "Log File
  // can not set to Source Data File." when the run log would overwrite the
  // source file, and whatever selecting the item raises.
  void ConfigOne(int index);
  bool NeedConvertData() const;
  void AfterConvertOne(int index);
  // "From : <source set>\r\nTo : <destination set>".
  std::string Description() const;
  std::unique_ptr<TConvertSession> CloneEmpty() const;
  std::string SourceItemName() const;
  std::string DestItemName() const;
  // The session's section: SessionFileSetting().Section, else "Convert".
  std::string Section() const;

  TConvertTypeOptions& ConvertTypeOptions() { return *typeOptions_; }
  const TConvertTypeOptions& ConvertTypeOptions() const { return *typeOptions_; }
  TSourceSetOptions& SourceSetOptions() { return *sourceSetOptions_; }
  TDestSetOptions& DestSetOptions() { return *destSetOptions_; }
  TItemMapOptions& ItemMapOptions() { return *itemMapOptions_; }
  TConvertRowsSelectOptions& RowsSelectOptions() { return *rowsSelectOptions_; }
  TConvertMiscOptions& MiscOptions() { return *miscOptions_; }
  TSourceOptions& CurrentSourceOptions() { return sourceSetOptions_->SourceOptions(); }
  TDestOptions& CurrentDestOptions() { return destSetOptions_->DestOptions(); }
  TConvertItem& Item() { return *item_; }
  // The six models in their saving order.
  const std::vector<TDataConvertModel*>& Models() const { return models_; }
  TConvertSessionObjectFactory& Factory() const { return factory_; }

 private:
  TConvertSessionObjectFactory& factory_;
  std::unique_ptr<TConvertTypeOptions> typeOptions_;
  std::unique_ptr<TSourceSetOptions> sourceSetOptions_;
  std::unique_ptr<TDestSetOptions> destSetOptions_;
  std::unique_ptr<TItemMapOptions> itemMapOptions_;
  std::unique_ptr<TConvertRowsSelectOptions> rowsSelectOptions_;
  std::unique_ptr<TConvertMiscOptions> miscOptions_;
  std::vector<TDataConvertModel*> models_;
  std::unique_ptr<TConvertItem> item_;
  int currentIndex_ = 0;
};

}  // namespace tabulith
