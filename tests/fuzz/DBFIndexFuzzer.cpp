// Opens arbitrary bytes as the production index of a sound table, once as a
// dBase IV .MDX and once as a Visual FoxPro .CDX, and works with it the way
// the engine does: walks every tag in key order, collects the candidates of
// each search operation, inserts a record (which adds a key to every tag),
// appends three more in a batch and removes a key again. Any failure must be an exception with a
// message; nothing may crash, hang or leak.
//
// Seeds: run with DBF_INDEX_FUZZ_SEEDS=<folder> and the fuzzer writes the
// sound index files of its two tables there (with a few keys stored) before
// it starts, e.g.
//   DBF_INDEX_FUZZ_SEEDS=corpus dbf_index_fuzzer corpus -max_total_time=300
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "UDBFDBase.h"
#include "UDBFIndexTree.h"
#include "UException.h"

namespace {

using namespace tabulith::dbf;

struct TFuzzTable {
  TDBFFormat Format;
  std::string Name;
  std::string IndexExt;
  std::string TableBytes;  // the filled .DBF, restored before every input
  std::string SoundIndex;  // the index file as the engine wrote it
};

const std::string& Folder() {
  static const std::string folder = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("dbf-index-fuzz-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::string Path(const std::string& name) {
  return Folder() + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

TColumnInfo Column(const std::string& name, const std::string& type, int length = -1,
                   int scale = -1) {
  TColumnInfo column;
  column.Name = name;
  column.DataType = type;
  column.Length = length;
  column.Scale = scale;
  return column;
}

TVirtualValues Row(int i) {
  return {TVirtualValue::Integer(i), TVirtualValue::Text("name " + std::to_string(i % 7)),
          TVirtualValue::Text("2001-02-" + std::to_string(10 + i % 18))};
}

// A table with a tag on each of its three fields and a few records.
TFuzzTable MakeTable(TDBFFormat format, const std::string& name, const std::string& indexExt,
                     const std::vector<TColumnInfo>& columns) {
  TFuzzTable made{format, name, indexExt, "", ""};
  std::filesystem::remove(Path(name + ".DBF"));
  std::filesystem::remove(Path(name + indexExt));
  TTableMembers members;
  members.Columns = columns;
  for (int i = 0; i < 3; ++i) members.Constraints.push_back({ctPrimaryKey, "", {{i, false}}});
  auto table = TDBFDBase::GetFileClass(format)(Folder(), name);
  table->CreateTable(Folder(), name, members);
  table->Close();
  auto filled = TDBFDBase::GetFileClass(format)(Folder(), name);
  filled->Prepare();
  filled->Open(false, false);
  for (int i = 0; i < 40; ++i) {
    TVirtualValues row = Row(i * 7 % 40);
    filled->InsertRecord(row);
  }
  filled->Close();
  made.TableBytes = ReadFile(Path(name + ".DBF"));
  made.SoundIndex = ReadFile(Path(name + indexExt));
  return made;
}

std::vector<TFuzzTable>& Tables() {
  static std::vector<TFuzzTable> tables = [] {
    std::vector<TFuzzTable> made;
    made.push_back(MakeTable(
        dfdBaseIV, "M", ".MDX",
        {Column("ID", "numeric", 6), Column("NAME", "char", 10), Column("BORN", "date")}));
    made.push_back(
        MakeTable(dfVisualFoxPro, "V", ".CDX",
                  {Column("ID", "integer"), Column("NAME", "char", 10), Column("BORN", "date")}));
    return made;
  }();
  return tables;
}

template <typename Fn>
void Try(Fn fn) {
  try {
    fn();
  } catch (const tabulith::Exception&) {
  }
}

void Exercise(TDBFDBase& table, TDBFIndexTree& index) {
  for (int tag = 0; tag < index.GetIndexCount() && tag < 8; ++tag) {
    std::vector<std::string> keys;
    Try([&] {
      for (const auto& entry : index.Walk(tag)) keys.push_back(entry.first);
    });
    // Stepping through the tag with the search paths the readers use.
    Try([&] {
      TIndexPath path = index.GetLeftmostEntry(tag);
      for (int steps = 0; steps < 2000 && index.IncEntryNo(tag, path); ++steps) {
      }
      path = index.GetRightmostEntry(tag);
      for (int steps = 0; steps < 50 && index.DecEntryNo(tag, path); ++steps) {
      }
    });
    std::vector<std::string> probes;
    if (!keys.empty()) probes.push_back(keys[keys.size() / 2]);
    Try([&] {
      std::string key;
      if (table.GetIndexKeyData(TVirtualValue::Integer(3), 0, key, tag)) probes.push_back(key);
    });
    for (const std::string& probe : probes) {
      for (int op = 0; op <= 5; ++op) {
        Try([&] { index.CollectCandidates(tag, op, probe); });
      }
      Try([&] {
        bool found = false;
        index.FindLastEntry(tag, probe, found);
      });
    }
  }
  Try([&] {
    TVirtualValues row = Row(17);
    table.InsertRecord(row);
  });
  // Appends in a batch keep the nodes they change in memory until the
  // batch ends; a record whose keys fail is undone there as well.
  Try([&] {
    table.BeginBatch();
    for (int id : {2, 29, 41}) {
      Try([&] {
        TVirtualValues row = Row(id);
        table.InsertRecord(row);
      });
    }
    table.EndBatch();
  });
  Try([&] {
    std::string key;
    if (index.GetIndexCount() > 0 && table.GetIndexKeyData(TVirtualValue::Integer(17), 0, key, 0)) {
      index.Delete(0, 1, key);
      index.Add(0, 1, key);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (const char* seeds = std::getenv("DBF_INDEX_FUZZ_SEEDS")) {
    std::filesystem::create_directories(seeds);
    for (const TFuzzTable& table : Tables()) {
      WriteFile(std::string(seeds) + "/sound" + table.IndexExt, table.SoundIndex.data(),
                table.SoundIndex.size());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const TFuzzTable& made : Tables()) {
    WriteFile(Path(made.Name + ".DBF"), made.TableBytes.data(), made.TableBytes.size());
    WriteFile(Path(made.Name + made.IndexExt), data, size);
    try {
      auto table = TDBFDBase::GetFileClass(made.Format)(Folder(), made.Name);
      table->Prepare();
      table->Open(false, false);
      if (auto* index = dynamic_cast<TDBFIndexTree*>(table->IndexFile())) {
        Exercise(*table, *index);
      }
      table->Close();
    } catch (const tabulith::Exception&) {
    }
  }
  return 0;
}
