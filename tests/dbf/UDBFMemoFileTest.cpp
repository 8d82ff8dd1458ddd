// The five memo file kinds: their layouts byte for byte, reading back, zapping
// and the messages for damaged files.
#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UException.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

// Each test gets a fresh temporary folder and a dBase table object named ORDERS that the memo
// files are made for. The path of that folder ends every error message checked below.
class MemoFileTest : public ::testing::Test {
 protected:
  template <class TMemo>
  std::unique_ptr<TDBFMemoFile> NewMemo(const std::string& name) {
    // The true flag makes a new file. It is already on disk with its header when Make returns, as
    // the size checks straight after each call show.
    return TDBFMemoFile::Make<TMemo>(parent, folder.File(name), true);
  }
  template <class TMemo>
  std::unique_ptr<TDBFMemoFile> OpenMemo(const std::string& name) {
    // Passing false attaches to the existing file, and Open has to follow before any Read or
    // Write.
    auto memo = TDBFMemoFile::Make<TMemo>(parent, folder.File(name), false);
    memo->Open();
    return memo;
  }
  // A length of 0 leaves the memo to find the length itself; the HiPerSix test passes the length
  // explicitly.
  std::string ReadBack(TDBFMemoFile& memo, std::uint32_t block, std::uint32_t length = 0) {
    std::string blob;
    memo.Read(blob, block, length);
    return blob;
  }
  // Only std::exception is caught, so any other throw fails the test instead of turning into a
  // message.
  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  TTempFolder folder;
  // Declared after folder, so folder already exists when its Path() is passed here, since members
  // are built in declaration order.
  TDBFDBase parent{folder.Path(), "ORDERS"};
};

TEST_F(MemoFileTest, DBaseIIILayout) {
  // dBase III blocks are 512 bytes: the header is in block 0 and memo text starts at block 1.
  auto memo = NewMemo<TDBFMemoFile>("ORDERS.DBT");
  std::string fresh = ReadWholeFile(folder.File("ORDERS.DBT"));
  ASSERT_EQ(fresh.size(), 512u);
  EXPECT_EQ(HexBytes(fresh, 0, 4), "01 00 00 00");
  // "abc" goes to block 1, followed by two 0x1A end marks, and the rest of the block is zero
  // filled, so the file grows to 1024 bytes.
  EXPECT_EQ(memo->Write(Text("abc")), 1u);
  std::string bytes = ReadWholeFile(folder.File("ORDERS.DBT"));
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(512, 5), "abc\x1A\x1A");
  EXPECT_EQ(bytes.substr(517), std::string(507, '\0'));
  // The first four header bytes hold the next free block, little-endian: 1 when fresh, 2 after one
  // block is used.
  EXPECT_EQ(HexBytes(bytes, 0, 4), "02 00 00 00");
  memo->Close();
  auto reopened = OpenMemo<TDBFMemoFile>("ORDERS.DBT");
  // A reopened object can only know the next free block from the header it reads on Open.
  EXPECT_EQ(reopened->NextBlock(), 2u);
  EXPECT_EQ(ReadBack(*reopened, 1), "abc");
}

TEST_F(MemoFileTest, DBaseIVLayout) {
  // dBase IV keeps the next free block at offset 0 and the table name, zero padded to eight bytes,
  // at offset 8.
  auto memo = NewMemo<TDBFIVMemo>("ORDERS.DBT");
  std::string fresh = ReadWholeFile(folder.File("ORDERS.DBT"));
  ASSERT_EQ(fresh.size(), 512u);
  EXPECT_EQ(HexBytes(fresh, 0, 4), "01 00 00 00");
  EXPECT_EQ(fresh.substr(8, 8), std::string("ORDERS\0\0", 8));
  EXPECT_EQ(HexBytes(fresh, 16, 6), "00 00 02 01 00 02");
  // Block count: 1020 text bytes plus the 8-byte block header make 1028, which needs three
  // 512-byte blocks, blocks 1 to 3.
  EXPECT_EQ(memo->Write(Text(std::string(1020, 'x'))), 1u);
  EXPECT_EQ(memo->NextBlock(), 4u);  // 1028 bytes with the block header
  std::string bytes = ReadWholeFile(folder.File("ORDERS.DBT"));
  // Block header: the ff ff 08 00 sign, then the length 0x0404 = 1028, little-endian and counting
  // the header itself.
  EXPECT_EQ(HexBytes(bytes, 512, 8), "ff ff 08 00 04 04 00 00");
  EXPECT_EQ(memo->Write(Text("")), 4u);  // only the block header
  // The empty value lands at block 4, file offset 4 × 512 = 2048, with length 8, the header alone.
  EXPECT_EQ(HexBytes(ReadWholeFile(folder.File("ORDERS.DBT")), 2048, 8), "ff ff 08 00 08 00 00 00");
  memo->Close();
  auto reopened = OpenMemo<TDBFIVMemo>("ORDERS.DBT");
  EXPECT_EQ(ReadBack(*reopened, 1), std::string(1020, 'x'));
  EXPECT_EQ(ReadBack(*reopened, 4), "");
}

TEST_F(MemoFileTest, ClipperLayout) {
  auto memo = NewMemo<TDBFClipperMemo>("ORDERS.DBT");
  // Clipper stores a blob behind a block header of its own, and bytes 0x00 and 0x1A inside it come
  // back unchanged.
  EXPECT_EQ(memo->Write(TVirtualValue::Blob(std::string("\x00\x1A\xFF", 3))), 1u);
  std::string bytes = ReadWholeFile(folder.File("ORDERS.DBT"));
  ASSERT_EQ(bytes.size(), 1024u);
  // Length 0x0b = 11 is 8 header bytes plus 3 data bytes.
  EXPECT_EQ(HexBytes(bytes, 512, 11), "ff ff 08 00 0b 00 00 00 00 1a ff");
  EXPECT_EQ(ReadBack(*memo, 1), std::string("\x00\x1A\xFF", 3));
}

TEST_F(MemoFileTest, FoxProLayout) {
  // FoxPro writes its numbers big-endian, and its first data block is 8.
  auto memo = NewMemo<TDBFFoxProMemo>("ORDERS.FPT");
  std::string fresh = ReadWholeFile(folder.File("ORDERS.FPT"));
  ASSERT_EQ(fresh.size(), 512u);
  EXPECT_EQ(HexBytes(fresh, 0, 8), "00 00 00 08 00 00 00 40");
  EXPECT_EQ(memo->Write(Text(std::string(56, 'a'))), 8u);
  EXPECT_EQ(memo->NextBlock(), 9u);  // 56 bytes and the header fill one block
  EXPECT_EQ(memo->Write(Text("b")), 9u);
  std::string bytes = ReadWholeFile(folder.File("ORDERS.FPT"));
  // File size: blocks 8 and 9 of 64 bytes each end at 10 × 64 = 640.
  EXPECT_EQ(bytes.size(), 640u);
  // The second four bytes of the block header hold the data length, 0x38 = 56, big-endian.
  EXPECT_EQ(HexBytes(bytes, 512, 8), "00 00 00 01 00 00 00 38");
  EXPECT_EQ(HexBytes(bytes, 0, 4), "00 00 00 0a");
  EXPECT_EQ(ReadBack(*memo, 8), std::string(56, 'a'));
  // After the zap the file is back to its 512-byte header, and writing starts again at block 8.
  memo->ZapMemo();
  EXPECT_EQ(ReadWholeFile(folder.File("ORDERS.FPT")).size(), 512u);
  EXPECT_EQ(memo->Write(Text("c")), 8u);
}

TEST_F(MemoFileTest, HiPerSixLayout) {
  // HiPerSix also starts data at block 8; its fresh header is checked byte for byte.
  auto memo = NewMemo<TDBFHiPerSixMemo>("ORDERS.SMT");
  std::string fresh = ReadWholeFile(folder.File("ORDERS.SMT"));
  ASSERT_EQ(fresh.size(), 512u);
  EXPECT_EQ(HexBytes(fresh, 0, 16), "08 00 00 00 40 00 00 00 53 49 78 4d 65 6d 6f 00");
  // 100 bytes take blocks 8 and 9, so "next" starts at block 10, and the header's first word
  // becomes 0x0b = 11 after it.
  EXPECT_EQ(memo->Write(Text(std::string(100, 'h'))), 8u);
  EXPECT_EQ(memo->Write(Text("next")), 10u);
  EXPECT_EQ(ReadBack(*memo, 8, 100), std::string(100, 'h'));
  EXPECT_EQ(ReadBack(*memo, 10, 4), "next");
  EXPECT_EQ(HexBytes(ReadWholeFile(folder.File("ORDERS.SMT")), 0, 4), "0b 00 00 00");
}

TEST_F(MemoFileTest, ZapCutsEachKindToItsHeader) {
  // Zap restores each kind's start block as well as its size: 1 for dBase IV, 8 for HiPerSix.
  auto dbase = NewMemo<TDBFIVMemo>("A.DBT");
  dbase->Write(Text("abc"));
  dbase->ZapMemo();
  EXPECT_EQ(ReadWholeFile(folder.File("A.DBT")).size(), 512u);
  EXPECT_EQ(dbase->Write(Text("x")), 1u);
  auto six = NewMemo<TDBFHiPerSixMemo>("A.SMT");
  six->Write(Text("abc"));
  six->ZapMemo();
  EXPECT_EQ(ReadWholeFile(folder.File("A.SMT")).size(), 512u);
  EXPECT_EQ(six->NextBlock(), 8u);
}

TEST_F(MemoFileTest, DamagedFilesGiveTheirMessages) {
  std::string file = folder.File("ORDERS.FPT");
  // After "abc" is written, the file is 576 bytes: the header plus block 8.
  NewMemo<TDBFFoxProMemo>("ORDERS.FPT")->Write(Text("abc"));
  std::string bytes = ReadWholeFile(file);
  format::PutBE32(&bytes[512 + 4], 100);  // announces more than the file holds
  folder.Write("ORDERS.FPT", bytes);
  // Reading block 8 runs off the end of the file, and the message gives the bytes it got against
  // the bytes it wanted.
  auto fox = OpenMemo<TDBFFoxProMemo>("ORDERS.FPT");
  // A FoxPro memo file is named as what it is, with its path.
  EXPECT_EQ(ErrorOf([&] { ReadBack(*fox, 8); }),
            "FPT read error, 56 bytes instead of 64\r\n" + file);
  // Block 50 lies past the end, so not even the 8-byte block header can be read.
  EXPECT_EQ(ErrorOf([&] { ReadBack(*fox, 50); }),
            "FPT read error, 0 bytes instead of 8\r\n" + file);
  fox.reset();

  // A 100-byte file is shorter than the 512-byte header, so Open fails.
  folder.Write("SHORT.FPT", std::string(100, '\0'));
  EXPECT_EQ(ErrorOf([&] { OpenMemo<TDBFFoxProMemo>("SHORT.FPT"); }),
            "Error opening memo file\r\n" + folder.File("SHORT.FPT"));

  auto dbase3 = NewMemo<TDBFMemoFile>("D3.DBT");
  // Block 5 of a fresh 512-byte dBase III file is past its end, so nothing of the 512-byte block
  // is read.
  EXPECT_EQ(ErrorOf([&] { ReadBack(*dbase3, 5); }),
            "Error when reading BLOB data: 0 bytes instead of 512\r\n" + folder.File("D3.DBT"));

  auto dbase4 = NewMemo<TDBFIVMemo>("D4.DBT");
  dbase4->Write(Text("abc"));
  // Block 0 is the file header. Its first word, the next free block 2, stands where the block sign
  // should be and is shown in hex.
  EXPECT_EQ(ErrorOf([&] { ReadBack(*dbase4, 0); }), "Wrong DBT BlockHeader Sign 00000002");

  auto clipper = NewMemo<TDBFClipperMemo>("CL.DBT");
  // Clipper reports the same case, a block without the sign, with a shorter message.
  EXPECT_EQ(ErrorOf([&] { ReadBack(*clipper, 0); }), "Invalid DBT format");

  folder.Write("ZERO.FPT", std::string(512, '\0'));
  // A header of all zeros gives block size 0, which Open rejects.
  EXPECT_EQ(ErrorOf([&] { OpenMemo<TDBFFoxProMemo>("ZERO.FPT"); }),
            "Invalid memo block size 0: " + folder.File("ZERO.FPT"));
}

TEST_F(MemoFileTest, FailingWritesAreReported) {
  // Only writes to files ending in .DBT are affected. failWriteCall picks which write call fails,
  // and writeLimit is how many bytes that call lets through.
  TFaultyFileSystem disk;
  disk.suffix = ".DBT";
  disk.failWriteCall = 1;
  disk.writeLimit = 100;
  parent.SetFileSystem(disk);
  // A short write says which file of the table it failed on.
  const std::string failed = "Write error, written 100 instead of 512\r\n" + folder.File("W.DBT");
  EXPECT_EQ(ErrorOf([&] { NewMemo<TDBFMemoFile>("W.DBT"); }), failed);
  // -1 turns the failure off, so this second creation succeeds.
  disk.failWriteCall = -1;
  auto memo = NewMemo<TDBFMemoFile>("W.DBT");
  // writes counts the calls so far, so the next write call, the one made for "abc", is cut short.
  disk.failWriteCall = disk.writes + 1;
  EXPECT_EQ(ErrorOf([&] { memo->Write(Text("abc")); }), failed);
  // An Integer value is refused with the number of its value type in the message.
  EXPECT_EQ(ErrorOf([&] { memo->Write(TVirtualValue::Integer(5)); }), "Unknown ValueType 1");
}

TEST_F(MemoFileTest, BatchedValuesReachTheFileAtTheEnd) {
  auto memo = NewMemo<TDBFFoxProMemo>("B.FPT");
  // Between BeginBatch and EndBatch, each Write still returns its block at once (8, 9, ...), but
  // nothing reaches the file.
  memo->BeginBatch();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(memo->Write(Text("v" + std::to_string(i))), 8u + i);
  EXPECT_EQ(ReadWholeFile(folder.File("B.FPT")).size(), 512u);
  memo->EndBatch();
  // EndBatch writes the 100 one-block values and the header: 512 + 100 × 64 bytes, with next free
  // block 8 + 100 = 108 = 0x6c.
  std::string bytes = ReadWholeFile(folder.File("B.FPT"));
  EXPECT_EQ(bytes.size(), 512u + 100 * 64);
  EXPECT_EQ(HexBytes(bytes, 0, 4), "00 00 00 6c");
  EXPECT_EQ(ReadBack(*memo, 107), "v99");

  // A batch still running when the object goes keeps the kind's own header.
  memo->BeginBatch();
  memo->Write(Text("last"));
  // Destroying the object mid-batch still moves the header's next free block on to 0x6d = 109, and
  // the rest of the header stays as it was.
  memo.reset();
  EXPECT_EQ(HexBytes(ReadWholeFile(folder.File("B.FPT")), 0, 8), "00 00 00 6d 00 00 00 40");
}

}  // namespace
}  // namespace tabulith::dbf::test
