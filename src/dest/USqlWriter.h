#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UFileWriter.h"
#include "USqlCreator.h"

// Writes the rows as an SQL script instead of into the table: an optional
// "delete from" (Replace), then one insert (or update) statement per row, each
// ended by ";" and CR LF, in the chosen encoding (UTF-8 when none is chosen).
// The values are the literals of the same conversion the table writer binds,
// so running the script into the table stores the same rows.
namespace tabulith {

class TSqlWriter : public TFlatFileWriter {
 public:
  TSqlWriter();
  ~TSqlWriter() override;

  // Binds the structure (not owned); its fields become the writer's fields.
  void SetTableStruct(TTableStruct* tableStruct);
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  bool NeedReadSourceSample() const override { return true; }
  void ReadSourceSample(const TSampleRows& rows) override;
  // Refuses Upsert (a script has no update-else-insert statement for DBF)
  // and an Update without a key among the fields; then opens the file.
  void BeforeWork() override;
  void NewRecord() override;
  void SetValue(int index, const std::string& text) override;
  void Write() override;
  std::vector<std::string> TakeRunNotes() override { return creator_->TakeNotes(); }

  TSqlCreator& Creator() { return *creator_; }

 private:
  std::unique_ptr<TSqlCreator> creator_;
  TSqlTemplate statement_;
  std::vector<std::string> literals_;
};

}  // namespace tabulith
