#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDBFTypes.h"

// The production index file (.MDX, .CDX) as the table object uses it. The
// table owns one index object while its header says an index exists; it adds
// and removes keys on every insert and edit. The formats themselves derive
// from this class; a table reaches them only through this interface.
namespace tabulith::dbf {

class TDBFDBase;

// The keys of one tag gathered for a rebuild: (key, record number) pairs in
// the order they were added, kept in one block of memory rather than one
// string each.
class TIndexKeyList {
 public:
  // Copies the key; recNo is 1-based.
  void Add(std::string_view key, TRecNo recNo);
  std::size_t Size() const { return recNos_.size(); }
  std::string_view Key(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  TRecNo RecNo(std::size_t i) const { return recNos_[i]; }
  void Clear();

 private:
  std::string bytes_;
  std::vector<std::size_t> starts_{0};
  std::vector<TRecNo> recNos_;
};

class TDBFIndexFile {
 public:
  virtual ~TDBFIndexFile() = default;
  // The empty text the getters of texts a format keeps none of refer to.
  static const std::string& NoText();

  // Reads the header and every tag. Throws when the file is damaged.
  virtual void Open() = 0;
  // Forgets the tags and closes the file.
  virtual void Close() = 0;
  // Empties every tag.
  virtual void ZapIndex() = 0;
  virtual int GetIndexNo(const std::string& name) const = 0;
  virtual int GetIndexCount() const = 0;
  virtual std::string GetIndexName(int idxNo) const = 0;
  // Upper-case names of the fields the tag's expression refers to.
  virtual std::vector<std::string> GetIndexExpressionFields(int idxNo) const = 0;
  virtual int GetIndexKeyLength(int idxNo) const = 0;
  // Adds or drops one tag; the owner closes and reopens the object before it
  // stores keys again.
  virtual void AddIndex(int fieldNo, const std::string& indexName,
                        const std::string& expression) = 0;
  // Adds a tag over an expression: its key type and length are given (the
  // owner settles them from the expression's result). Formats that keep
  // only field tags refuse with "CREATE INDEX on an expression is not
  // supported".
  virtual void AddExpressionIndex(const std::string& indexName, const std::string& expression,
                                  char keyType, int keyLength);
  virtual void DeleteIndex(const std::string& indexName) = 0;
  // Adds or removes the entry (recNo, key); recNo is 1-based and the key has
  // exactly the tag's key length.
  virtual void Add(int idxNo, TRecNo recNo, const std::string& key) = 0;
  virtual void Delete(int idxNo, TRecNo recNo, const std::string& key) = 0;
  // Replaces the entries of every tag by keys[idxNo] (one list per tag, as
  // Add takes them, in record order): what emptying the tags and adding the
  // keys one by one gives, unique tags keeping the first record of a key.
  // The formats build each tree at once and swap it in whole, so a failure
  // leaves the file as it was; this default empties the tags and adds.
  virtual void RebuildIndex(const std::vector<TIndexKeyList>& keys);

  // Key type letter of a tag (0 while unknown) and whether the tag may serve
  // searches. The formats answer these; a stand-in need not.
  virtual char GetIndexKeyType(int /*idxNo*/) const { return 0; }
  virtual void SetIndexKeyType(int /*idxNo*/, char /*keyType*/) {}
  virtual bool GetIndexIsValid(int /*idxNo*/) const { return false; }
  virtual bool GetIndexIsDescending(int /*idxNo*/) const { return false; }
  virtual bool GetIndexIsUnique(int /*idxNo*/) const { return false; }
  // True when the tag's keys start with a byte telling NULL from a value.
  virtual bool GetIndexNullMarker(int /*idxNo*/) const { return false; }
  // The tag's key expression as stored (upper case). A reference: key
  // building checks it for every record written.
  virtual const std::string& GetIndexExpressionText(int /*idxNo*/) const { return NoText(); }
  // The tag's filter (FOR) expression; empty when every record gets a key.
  virtual const std::string& GetIndexFilterText(int /*idxNo*/) const { return NoText(); }
  // True when only the records meeting a condition get a key: the tag
  // cannot answer for the others. A format may know that a condition
  // exists without keeping its text where this program reads it.
  virtual bool GetIndexHasFilter(int idxNo) const;
  // Appends of one batch: between BeginBatch and EndBatch a format may keep
  // the blocks it writes in memory and write each once at EndBatch (or
  // Flush), leaving the file as the writes one by one would. Batches nest.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
  // Writes what a batch keeps in memory so far.
  virtual void Flush() {}
  // A change of keys that succeeds or fails as one (see TDBFIndexTree).
  virtual void BeginChange() {}
  virtual void CommitChange() {}
  virtual void RollbackChange() {}
  // Record numbers (1-based) whose key meets `op` against `key`: 0 '=', 1 '>',
  // 2 '<', 3 '>=', 4 '<=', 5 '<>'. The list may hold a few records beyond
  // the condition; the caller tests every record again. Other codes throw
  // "Unknown operation %d".
  virtual std::vector<TRecNo> CollectCandidates(int /*idxNo*/, int /*op*/,
                                                const std::string& /*key*/) {
    return {};
  }
};

// Creates the index object of a table: with `isNew` the file is created with
// the tags of `fields`, otherwise the file is opened (the caller then calls
// Open).
using TDBFIndexClass = std::unique_ptr<TDBFIndexFile> (*)(TDBFDBase& parent,
                                                          const std::string& fileName, bool isNew,
                                                          const TIndexFieldArray& fields);

// The index formats register their class here; a format without a class
// cannot be opened or created.
void RegisterIndexClass(TIndexFileType type, TDBFIndexClass indexClass);
TDBFIndexClass RegisteredIndexClass(TIndexFileType type);

}  // namespace tabulith::dbf
