#include "UFileDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestHttpServer.h"
#include "UApp.h"
#include "UConvertSessionExecutor.h"
#include "UException.h"
#include "UJsonSessionClasses.h"
#include "ULogger.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "UProgressMonitor.h"
#include "UStringUtil.h"
#include "core/EngineTestSupport.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TextLines;
using test::TTestHttpServer;

// Remembers what a monitor is told.
class TRecordingMonitor : public TProgressMonitor {
 public:
  void SetMax(std::int64_t total) override { max = total; }
  void Progress(std::int64_t done) override { positions.push_back(done); }
  void SetFinalPosition(std::int64_t done) override { final = done; }
  void Reset() override { ++resets; }
  void SetErrorText(const std::string&) override {}
  void SetStatusText(const std::string& text) override { status = text; }
  std::int64_t max = -2, final = -2;
  int resets = 0;
  std::vector<std::int64_t> positions;
  std::string status;
};

std::string Body(std::size_t size) {
  std::string body;
  while (body.size() < size) body += "{\"n\": " + std::to_string(body.size()) + "}\n";
  return body;
}

class DownloaderTest : public test::TEngineTest {
 protected:
  // Downloads must reach the test server directly, whatever proxy the
  // machine has.
  DownloaderTest() : noProxy_("no_proxy", "127.0.0.1"), noProxyUpper_("NO_PROXY", "127.0.0.1") {
    downloader_.SetProgressMonitor(&monitor_);
  }
  std::string ErrorOf(const std::string& url, const std::string& file) {
    try {
      downloader_.Download(url, file);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no exception";
  }
  // Nothing but the named files in the temporary folder.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TScopedEnv noProxy_;
  test::TScopedEnv noProxyUpper_;
  TTestHttpServer server_;
  TRecordingMonitor monitor_;
  TFileDownloader downloader_;
};

TEST_F(DownloaderTest, PlainResponseReportsBytesAndCompletes) {
  std::string body = Body(300000);
  server_.SetResponse("/a.json", TTestHttpServer::Plain(body));
  std::string file = temp_.File("a.json");
  downloader_.Download(server_.Url("/a.json"), file);
  EXPECT_EQ(ReadWholeFile(file), body);
  EXPECT_EQ(monitor_.resets, 1);
  EXPECT_EQ(monitor_.max, static_cast<std::int64_t>(body.size()));
  ASSERT_FALSE(monitor_.positions.empty());
  EXPECT_EQ(monitor_.positions.back(), static_cast<std::int64_t>(body.size()));
  EXPECT_TRUE(std::is_sorted(monitor_.positions.begin(), monitor_.positions.end()));
  EXPECT_EQ(monitor_.final, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(monitor_.status, "Download Complete.");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.json"}));
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("User-Agent: \tMozilla/5.0 (Windows NT 10.0; Win64; x64; rv:60.0) "
                             "Gecko/20100101 Firefox/60.0"),
            std::string::npos)
      << requests[0];
}

TEST_F(DownloaderTest, ChunkedResponseOfUnknownSizeShowsSimulatedPositions) {
  std::string body = Body(3000);
  server_.SetResponse("/c.json", TTestHttpServer::Chunked(body, 100));
  std::string file = temp_.File("c.json");
  downloader_.Download(server_.Url("/c.json"), file);
  EXPECT_EQ(ReadWholeFile(file), body);
  EXPECT_EQ(monitor_.max, 100);
  // 5, 10, ..., 95, then 85, 90, 95 over and over.
  std::vector<std::int64_t> expected;
  std::int64_t position = 0;
  for (std::size_t i = 0; i < monitor_.positions.size(); ++i) {
    if (position > 90) position = 80;
    position += 5;
    expected.push_back(position);
  }
  EXPECT_EQ(monitor_.positions, expected);
  EXPECT_GE(monitor_.positions.size(), 22u) << "too few progress events to see the cycle";
  EXPECT_EQ(monitor_.final, 100);
  EXPECT_EQ(monitor_.status, "Download Complete.");
}

TEST_F(DownloaderTest, RedirectsAreFollowed) {
  server_.SetResponse("/old", TTestHttpServer::Redirect(server_.Url("/new")));
  server_.SetResponse("/new", TTestHttpServer::Plain("{\"x\": 1}\n"));
  downloader_.Download(server_.Url("/old"), temp_.File("r.json"));
  EXPECT_EQ(ReadWholeFile(temp_.File("r.json")), "{\"x\": 1}\n");
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(DownloaderTest, FailuresLeaveNothingBehindAndKeepAnExistingTarget) {
  std::string file = temp_.File("t.json");
  EXPECT_EQ(ErrorOf(server_.Url("/missing"), file), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(monitor_.status, "Download Failed.");
  EXPECT_EQ(monitor_.positions.back(), 0);
  EXPECT_TRUE(FolderNames().empty());

  temp_.Write("t.json", "kept");
  EXPECT_EQ(ErrorOf(server_.Url("/missing"), file), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(ReadWholeFile(file), "kept");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"t.json"});

  // Only web addresses are fetched.
  EXPECT_NE(ErrorOf("file:///etc/hostname", file), "no exception");
  EXPECT_EQ(ReadWholeFile(file), "kept");
}

TEST_F(DownloaderTest, StopEndsTheTransferWithoutAFile) {
  server_.SetResponse("/s.json", TTestHttpServer::Chunked(Body(5000), 100));
  struct TStoppingMonitor : TRecordingMonitor {
    TFileDownloader* downloader = nullptr;
    void Progress(std::int64_t done) override {
      TRecordingMonitor::Progress(done);
      if (done == 15) downloader->Stop();
    }
  } monitor;
  monitor.downloader = &downloader_;
  downloader_.SetProgressMonitor(&monitor);
  std::string file = temp_.File("s.json");
  try {
    downloader_.Download(server_.Url("/s.json"), file);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Download Stopped.");
  }
  EXPECT_EQ(monitor.status, "Download Stopped.");
  EXPECT_EQ(monitor.positions.back(), 0);
  EXPECT_TRUE(FolderNames().empty());
}

// A URL session downloads its file when it is loaded, then converts it.
TEST_F(DownloaderTest, AUrlSourceConvertsEndToEnd) {
  RegisterJsonSessionClasses();
  server_.SetResponse("/orders",
                      TTestHttpServer::Chunked("{\"id\":1}\n{\"id\":2}\n{\"id\":3}\n", 9));
  std::string data = temp_.File("orders.json");
  temp_.Write("orders.json", "{\"stale\": true}\n");
  std::string sessionFile =
      temp_.Write("u.jif",
                  "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
                  "SourceFile=" +
                      data + "\r\nSourceUrl=" + server_.Url("/orders") +
                      "\r\nDataItem=[]\r\nTestDestFile=" + temp_.File("out.csv") + "\r\n");
  TMemoryLogAppender cmdline;
  cmdline.SetLevelInfo();
  TLog::GetLogger("cmdline").AddAppender(&cmdline);
  auto session = factory_.LoadSession(sessionFile);
  TLog::GetLogger("cmdline").RemoveAppender(&cmdline);
  std::vector<std::string> logged;
  for (const std::string& line : SplitLines(cmdline.GetText()))
    logged.push_back(line.substr(line.find("[info]\t") + 7));
  EXPECT_EQ(logged, (std::vector<std::string>{"Start download", "From " + server_.Url("/orders"),
                                              "To " + data, "End download"}));
  EXPECT_EQ(session->CurrentSourceOptions().SourceDesc(), server_.Url("/orders"));

  auto outputer = factory_.NewOutputer(sessionFile, temp_.File("run.log"));
  auto executor = factory_.NewExecutor();
  executor->SetSession(session.get());
  executor->SetOutputer(outputer.get());
  EXPECT_TRUE(executor->Execute());
  EXPECT_EQ(TextLines(temp_.File("out.csv")),
            (std::vector<std::string>{"\"id\"", "\"1\"", "\"2\"", "\"3\""}));

  // A failing download stops the session from loading.
  std::string broken =
      temp_.Write("b.jif",
                  "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
                  "SourceFile=" +
                      data + "\r\nSourceUrl=" + server_.Url("/gone") + "\r\n");
  try {
    factory_.LoadSession(broken);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Download exception: HTTP/1.1 404 Not Found");
  }
}

// In the window a URL source is fetched only when its file is missing; the
// command line always fetches it again.
TEST_F(DownloaderTest, TheWindowDownloadsOnlyAMissingFile) {
  RegisterJsonSessionClasses();
  server_.SetResponse("/d", TTestHttpServer::Plain("{\"id\":1}\n"));
  std::string data = temp_.File("d.json");
  std::string sessionFile =
      temp_.Write("d.jif",
                  "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
                  "SourceFile=" +
                      data + "\r\nSourceUrl=" + server_.Url("/d") + "\r\n");
  std::vector<std::size_t> requestCounts;
  TAppHooks hooks;
  hooks.runGUI = [&](TApp&) {
    factory_.LoadSession(sessionFile);  // missing: fetched
    requestCounts.push_back(server_.Requests().size());
    factory_.LoadSession(sessionFile);  // present: kept
    requestCounts.push_back(server_.Requests().size());
    return 0;
  };
  SetAppHooks(hooks);
  TTabulith::SetCommandLine("/opt/tabulith/tabulith", {});
  TTabulith::Instance().Run();
  TApp::FreeInstance();
  SetAppHooks({});
  EXPECT_EQ(requestCounts, (std::vector<std::size_t>{1, 1}));
  factory_.LoadSession(sessionFile);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

}  // namespace
}  // namespace tabulith
