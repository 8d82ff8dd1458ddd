// The URL page of a 1-to-1 wizard for a URL source, downloading from a small
// HTTP server of the test: the proposed file name, the input checks, a
// finished download handed to the source page, a failing one and Stop.
#include "UUrlPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "TestHttpServer.h"
#include "UConvertSession.h"
#include "UConvertTypeOptions.h"
#include "UConvertWizard.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

using test::TTestHttpServer;

class UrlPageTest : public test::TUiTest {
 protected:
  // Downloads must reach the test server directly, whatever proxy the
  // machine has.
  UrlPageTest() : noProxy_("no_proxy", "127.0.0.1"), noProxyUpper_("NO_PROXY", "127.0.0.1") {
    Logon("dfdBaseIV");
    auto type = std::make_unique<TConvertTypeOptions>("JsonToTable");
    type->SourceStoreType = "Url";
    wizard_ = NewConvertWizard(Context(), std::move(type), nullptr);
    wizard_->Start();
    page_ = wizard_->VisiblePage();
  }

  // Types a URL as the user does, so the page proposes the Save To name.
  void TypeUrl(const std::string& url) {
    auto* edit = test::Control<QLineEdit>(page_, "edtUrl");
    edit->setText(QString::fromStdString(url));
    emit edit->textEdited(edit->text());
  }
  std::string SaveTo() { return Text<QLineEdit>("edtSaveToFileName"); }
  template <class T>
  std::string Text(const char* name) {
    return test::Control<T>(page_, name)->text().toStdString();
  }
  QPushButton* Button(const char* name) { return test::Control<QPushButton>(page_, name); }
  std::vector<std::string> Click(const char* name) {
    return test::Messages([&] { Button(name)->click(); });
  }
  std::vector<std::string> Next() {
    return test::Messages([&] { wizard_->VisiblePage()->btnNext->click(); });
  }
  QProgressBar* Bar() { return test::Control<QProgressBar>(page_, "pgSaveFile"); }

  test::TScopedEnv noProxy_;
  test::TScopedEnv noProxyUpper_;
  TTestHttpServer server_;
  std::unique_ptr<TConvertWizard> wizard_;
  TWizardDlg* page_ = nullptr;
};

TEST_F(UrlPageTest, ADownloadedFileGoesToTheSourcePage) {
  ASSERT_EQ(page_->objectName(), "TOpenUrlDlg");
  EXPECT_EQ(page_->windowTitle(), "Url");
  EXPECT_TRUE(page_->btnBack->isHidden());
  EXPECT_FALSE(Button("btnStopSave")->isEnabled());
  EXPECT_EQ(Next(), (std::vector<std::string>{"Please enter URL."}));

  // The proposed name: the URL's file name without query and extension, in
  // the program's own folder, with the source type's extension.
  TypeUrl(server_.Url("/exports/people.jsonl?day=1"));
  std::string file = temp_.File("config") + "/Tabulith/people.json";
  EXPECT_EQ(SaveTo(), file);
  TypeUrl(server_.Url("/"));
  EXPECT_EQ(SaveTo(), temp_.File("config") + "/Tabulith/a.json");
  test::Control<QLineEdit>(page_, "edtSaveToFileName")->clear();
  EXPECT_EQ(Next(), (std::vector<std::string>{"Please enter \"Save To\" filename."}));

  std::string url = server_.Url("/exports/people.jsonl?day=1");
  TypeUrl(url);
  EXPECT_EQ(Next(), (std::vector<std::string>{"File " + file + " not exists."}));
  EXPECT_EQ(wizard_->VisiblePage(), page_);

  std::string body = "{\"id\":1,\"name\":\"Ann\"}\n{\"id\":2,\"name\":\"Bo\"}\n";
  server_.SetResponse("/exports/people.jsonl?day=1", TTestHttpServer::Plain(body));
  EXPECT_TRUE(Click("btnSaveFile").empty());
  EXPECT_EQ(test::ReadWholeFile(file), body);
  EXPECT_EQ(Bar()->value(), Bar()->maximum());
  EXPECT_EQ(Text<QLabel>("lblMessage"), "Download Complete.");
  EXPECT_EQ(Text<QLabel>("lblPercent"), "100 %");
  EXPECT_TRUE(Button("btnSaveFile")->isEnabled());
  EXPECT_FALSE(Button("btnStopSave")->isEnabled());

  // A finished download is not fetched again on Next.
  std::size_t requests = server_.Requests().size();
  EXPECT_TRUE(Next().empty());
  EXPECT_EQ(server_.Requests().size(), requests);
  TWizardDlg* source = wizard_->VisiblePage();
  ASSERT_EQ(source->objectName(), "TOpenJsonDlg");
  EXPECT_EQ(source->windowTitle(), "Source");
  EXPECT_TRUE(source->btnBack->isVisible());
  EXPECT_EQ(test::Control<QLineEdit>(source, "edtDataFile")->text().toStdString(), file);
  EXPECT_EQ(test::Control<QLabel>(source, "lblRows")->text(), "Records: 2 Rows");
  EXPECT_EQ(wizard_->Session().CurrentSourceOptions().GetParam("Url"), url);
}

TEST_F(UrlPageTest, FailuresAndStopKeepTheFileAndRestoreTheButtons) {
  std::string file = temp_.Write("orders.json", "{\"kept\":true}\n");
  TypeUrl(server_.Url("/orders.json"));
  test::Control<QLineEdit>(page_, "edtSaveToFileName")->setText(QString::fromStdString(file));

  // Nothing is served there: the error is shown and the buttons are back.
  EXPECT_EQ(Click("btnSaveFile"), (std::vector<std::string>{"HTTP/1.1 404 Not Found"}));
  EXPECT_TRUE(Button("btnSaveFile")->isEnabled());
  EXPECT_FALSE(Button("btnStopSave")->isEnabled());
  EXPECT_EQ(Text<QLabel>("lblMessage"), "Download Failed.");
  EXPECT_EQ(test::ReadWholeFile(file), "{\"kept\":true}\n");

  // Next on a file whose download did not finish tries once more.
  EXPECT_EQ(Next(), (std::vector<std::string>{"HTTP/1.1 404 Not Found",
                                              "Download not complete, please try again."}));
  EXPECT_EQ(wizard_->VisiblePage(), page_);

  // Stop pressed while the body arrives.
  std::string body;
  while (body.size() < 20000) body += "{\"n\":" + std::to_string(body.size()) + "}\n";
  server_.SetResponse("/orders.json", TTestHttpServer::Chunked(body, 100));
  bool stopped = false;
  QObject::connect(Bar(), &QProgressBar::valueChanged, page_, [&](int value) {
    if (value == 0 || stopped) return;
    EXPECT_FALSE(Button("btnSaveFile")->isEnabled());
    ASSERT_TRUE(Button("btnStopSave")->isEnabled());
    stopped = true;
    Button("btnStopSave")->click();
  });
  EXPECT_EQ(Click("btnSaveFile"), (std::vector<std::string>{"Download Stopped."}));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Text<QLabel>("lblMessage"), "Download Stopped.");
  EXPECT_EQ(Bar()->value(), 0);
  EXPECT_TRUE(Button("btnSaveFile")->isEnabled());
  EXPECT_FALSE(Button("btnStopSave")->isEnabled());
  EXPECT_EQ(test::ReadWholeFile(file), "{\"kept\":true}\n");
}

}  // namespace
}  // namespace tabulith
