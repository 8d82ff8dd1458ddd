/*
 * Checks that TRegistry keeps values in registry.ini under the Tabulith config folder, so they
 * survive a new TRegistry. Key paths match without regard to case, and a leading backslash is
 * accepted.
 */
#include "URegistry.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UException.h"

namespace tabulith {
namespace {

using test::TScopedEnv;
using test::TTempFolder;

TEST(RegistryTest, ValuesPersistInTheConfigFolder) {
  TTempFolder temp;
  TScopedEnv env("XDG_CONFIG_HOME", temp.Path());
  {
    TRegistry reg;
    // Opening without the create flag fails for a key that does not exist yet.
    EXPECT_FALSE(reg.OpenKey("Software\\Korvane\\Tabulith", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Korvane\\Tabulith", true));
    reg.WriteBool("NotShowLaunch", true);
    reg.WriteString("File1", "/data/a.jif");
    reg.WriteInteger("Count", 3);
  }
  // The inner TRegistry has gone out of scope, so the values below are read back from the file.
  EXPECT_EQ(TRegistry().FileName(), temp.Path() + "/Tabulith/registry.ini");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\korvane\\TABULITH", false));
  EXPECT_TRUE(reg.ReadBoolDef("NotShowLaunch", false));
  EXPECT_EQ(reg.ReadString("File1"), "/data/a.jif");
  EXPECT_EQ(reg.ReadIntegerDef("Count", 0), 3);
  // Value names come back in the order they were written.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"NotShowLaunch", "File1", "Count"}));
  // ReadString raises for a missing value, while the Def variants return the default.
  EXPECT_THROW(reg.ReadString("Missing"), Exception);
  EXPECT_EQ(reg.ReadStringDef("Missing", "d"), "d");
  EXPECT_TRUE(reg.DeleteValue("File1"));
  EXPECT_FALSE(reg.ValueExists("File1"));
  reg.DeleteKey("Software\\Korvane\\Tabulith");
  EXPECT_FALSE(reg.KeyExists("Software\\Korvane\\Tabulith"));
}

}  // namespace
}  // namespace tabulith
