/*
 * Tests for the session object factory. They cover recognising session files by extension, mapping
 * source and destination types to registered class names, and creating option objects by qualified
 * class name. They also cover choosing set, map and outputer objects by convert type and loading a
 * session file. Lookup and creation failures raise Exception, whose messages are compared through
 * ErrorOf.
 */
#include "UConvertSessionObjectFactory.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "UClassRegistry.h"
#include "UConvertSession.h"
#include "UException.h"
#include "UOutputer.h"
#include "UQuintarraSessionObjectFactory.h"

namespace tabulith {
namespace {

using test::TEngineTest;

// Runs the action and returns the message of the Exception it raises, or "no exception" when none
// is raised.
template <class F>
std::string ErrorOf(F action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no exception";
}

TEST(SessionObjectFactoryTest, SessionKinds) {
  TQuintarraSessionObjectFactory factory;
  EXPECT_TRUE(factory.IsSessionFile("/x/a.jif"));
  EXPECT_TRUE(factory.IsSessionFile("b.jin"));
  // IsSessionFile matches only lowercase ".jif" and ".jin", while ConvertTypeOfExtension accepts
  // ".JIN".
  EXPECT_FALSE(factory.IsSessionFile("c.JIF"));
  EXPECT_FALSE(factory.IsSessionFile("d.json"));
  EXPECT_EQ(factory.ConvertTypeOfExtension(".JIN"), "JsonSetToTable");
  EXPECT_EQ(factory.ConvertTypeOfExtension(".jif"), "JsonToTable");
  TSessionFileSetting setting = factory.SessionFileSettingOf("JsonSetToTable");
  EXPECT_EQ(setting.SubKey, "NTo1SessionList");
  // A filter is the description, a bar and the wildcard pattern.
  EXPECT_EQ(setting.Filter, "N To 1 Json Import Session (*.jin)|*.jin");
  EXPECT_EQ(setting.DefaultExt, "jin");
  EXPECT_EQ(setting.Section, "Load");
  EXPECT_EQ(factory.SessionFileSettingOf("JsonToTable").Filter,
            "1 To 1 Json Import Session (*.jif)|*.jif");
  EXPECT_TRUE(TConvertSessionObjectFactory::IsFileType("Json"));
  EXPECT_FALSE(TConvertSessionObjectFactory::IsFileType("Table"));
  EXPECT_EQ(TConvertSessionObjectFactory::SetKindWord("JsonSet"), "files");
}

TEST(SessionObjectFactoryTest, ClassLookupAndItsErrors) {
  TQuintarraSessionObjectFactory factory;
  EXPECT_EQ(factory.GetSourceTypeClass("Json", "SourceOptions"), "JsonSourceOptions");
  EXPECT_EQ(factory.GetSourceTypeClass("Json", "SourceSetChoiceOptions"), "FolderChoiceOptions");
  EXPECT_EQ(factory.GetDestTypeClass("Table", "DestController"), "TableDestController");
  // An unknown class type and a lookup yielding an empty class name give different messages.
  EXPECT_EQ(ErrorOf([&] { factory.GetSourceTypeClass("Json", "Nothing"); }),
            "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error "
            "SourceType/ClassType: Json/Nothing");
  EXPECT_EQ(ErrorOf([&] { factory.GetDestTypeClass("Json", "DestOptions"); }),
            "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error "
            "DestType/ClassType: Json/DestOptions");
  // "Csv" and "Tsv" are looked up as "Txt".
  factory.RegisterSourceClass("Txt", "SourceOptions", "TxtSourceOptions");
  // Registering under "Txt" alone serves both lookups.
  EXPECT_EQ(factory.GetSourceTypeClass("Csv", "SourceOptions"), "TxtSourceOptions");
  EXPECT_EQ(factory.GetSourceTypeClass("Tsv", "SourceOptions"), "TxtSourceOptions");
}

TEST(SessionObjectFactoryTest, CreatesClassesByQualifiedName) {
  test::RegisterEngineTestClasses();
  TQuintarraSessionObjectFactory factory;
  factory.RegisterSourceClass("Memory", "SourceOptions", "MemorySourceOptions");
  factory.RegisterSourceClass("Wrong", "SourceOptions", "TestTxtDestOptions");
  factory.RegisterSourceClass("Gone", "SourceOptions", "NoSuchOptions");
  EXPECT_TRUE(dynamic_cast<test::TMemorySourceOptions*>(factory.NewSourceOptions("Memory").get()));
  // A registered class that is not a source options type gives a cast error naming its real type;
  // an unregistered one reports its qualified name.
  EXPECT_EQ(ErrorOf([&] { factory.NewSourceOptions("Wrong"); }),
            "Cast Error: TSourceOptions to TTestTxtDestOptions, Real type: TTestTxtDestOptions");
  EXPECT_EQ(ErrorOf([&] { factory.NewSourceOptions("Gone"); }),
            "Can not find class type: UNoSuchOptions.TNoSuchOptions");
  // The qualified name is "U" plus the name, a dot, and "T" plus the name.
  EXPECT_EQ(QualifiedClassNameOf("JsonSourceOptions"), "UJsonSourceOptions.TJsonSourceOptions");
}

TEST(SessionObjectFactoryTest, SetTypeDispatch) {
  test::TTestSessionObjectFactory factory;
  auto oneToOne = factory.NewSession(std::make_unique<TConvertTypeOptions>("MemoryToTable"));
  EXPECT_TRUE(dynamic_cast<T1ItemSourceSetOptions*>(&oneToOne->SourceSetOptions()));
  EXPECT_TRUE(dynamic_cast<T1To1ItemMapOptions*>(&oneToOne->ItemMapOptions()));
  EXPECT_EQ(oneToOne->SessionFileSetting().DefaultExt, "mif");
  // A "Set" source yields the N-to-1 set and map and a one-item destination set; the set's source
  // type is "Memory" without "Set".
  auto nToOne = factory.NewSession(std::make_unique<TConvertTypeOptions>("MemorySetToTable"));
  auto* set = dynamic_cast<TNItemSourceSetOptions*>(&nToOne->SourceSetOptions());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->SetType(), "SetTypeNTo1");
  EXPECT_EQ(set->SourceType(), "Memory");
  EXPECT_TRUE(dynamic_cast<TNTo1ItemMapOptions*>(&nToOne->ItemMapOptions()));
  EXPECT_TRUE(dynamic_cast<T1ItemDestSetOptions*>(&nToOne->DestSetOptions()));
  EXPECT_EQ(nToOne->Models().size(), 6u);
  EXPECT_EQ(nToOne->CloneEmpty()->ConvertTypeOptions().ConvertType, "MemorySetToTable");

  TConvertTypeOptions nToN("MemorySetToTableSet");
  // N-to-N has no destination set or item map; the error shows source "MemorySet" and dest
  // "TableSet". Only the first 60 characters of the second message are compared.
  EXPECT_EQ(ErrorOf([&] { factory.NewDestSetOptions(nToN); }),
            "TConvertSessionObjectFactory.NewDestSetOptions Error ConvertTypeOptions: "
            "ConvertType: MemorySetToTableSet, SourceType: MemorySet, DestType: TableSet, "
            "SourceStoreType: ");
  EXPECT_EQ(ErrorOf([&] { factory.NewItemMapOptions(nToN); }).substr(0, 60),
            "TConvertSessionObjectFactory.NewItemMapOptions Error Convert");
  EXPECT_TRUE(dynamic_cast<TLogConvertOutputer*>(factory.NewOutputer("s.jif", "x.log").get()));
  EXPECT_EQ(factory.NewOutputer("s.jif", "x.log")->LogFile, "x.log");
}

class LoadSessionTest : public TEngineTest {};

TEST_F(LoadSessionTest, TypeComesFromTheFileElseFromTheExtension) {
  test::PutMemoryTable("t", {{"a"}, {{"1"}}, ""});
  // No type keys: the extension decides.
  auto byExtension = factory_.LoadSession(temp_.Write("x.MIN", "[Load]\r\nMemoryTables=t\r\n"));
  // With no type keys the extension decides, even in upper case: ".MIN" gives the set type.
  EXPECT_EQ(byExtension->ConvertTypeOptions().ConvertType, "MemorySetToTable");
  EXPECT_EQ(byExtension->ItemCount(), 1);
  // Type keys win over the extension.
  auto byContent = factory_.LoadSession(
      temp_.Write("y.min",
                  "[Load]\r\nConvertType=MemoryToTable\r\nSourceType=Memory\r\n"
                  "DestType=Table\r\nMemoryTable=t\r\n"));
  // Type keys in the file override the extension, so "y.min" loads as one-to-one.
  EXPECT_TRUE(dynamic_cast<T1ItemSourceSetOptions*>(&byContent->SourceSetOptions()));
  EXPECT_EQ(byContent->ConvertTypeOptions().ConvertType, "MemoryToTable");
  EXPECT_EQ(byContent->CurrentSourceOptions().OriginColumns, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tabulith
