// Writes arbitrary bytes to a file and reads it as a JSON source: layout
// detection, record framing and the data reader must fail with an exception
// or deliver rows, never crash or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "UException.h"
#include "UJsonNodeCache.h"
#include "UJsonReader.h"

using namespace tabulith;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::string file = "/tmp/tabulith-fuzz-" + std::to_string(getpid()) + ".json";
  // The first byte chooses the reader's settings, the rest is the file.
  std::uint8_t settings = data[0];
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  TJsonNodeCache::Clear();  // the same name is rewritten faster than its time stamp moves
  try {
    TJsonReader reader;
    reader.SetFileName(file);
    reader.sublevel = 1 + (settings & 3);
    reader.arrayDataMode =
        (settings & 4) ? kArrayDataModeFlatArrayItems : kArrayDataModeUseFirstItem;
    static const char* kDataItems[] = {"", "[]", "{}", "[]^1", "{}|a", "{}|a^0|b"};
    reader.dataItem = kDataItems[(settings >> 3) % 6];
    if (settings & 0x80) reader.recordOn = "a";
    reader.Open();
    if (reader.RowCount() > 0) reader.GotoIndex(1);
    for (int rows = 0; reader.HasNext() && rows < 10000; ++rows) {
      try {
        // A row whose record does not parse throws here, as Next does.
        for (int i = 0; i < reader.ColumnCount(); ++i) (void)reader.FilteredValue(i);
      } catch (const Exception&) {
      }
      try {
        reader.Next();
      } catch (const Exception&) {
      }
    }
    reader.Close();
  } catch (const Exception&) {
  }
  return 0;
}
