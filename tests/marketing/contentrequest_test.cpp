#include "marketing/mqnotificationview.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/mqpublishermetadatarequest.h"
#include "marketing/vxjsonparsermq.h"
#include "platform/app/screen.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/marketing/marketingservice.h"

#include <chrono>
#include <cmath>
#include <condition_variable>

namespace {

// A unit with a fixed portrait frame, made from any answer with a "url".
class FakeContent : public MQContent {
 public:
  explicit FakeContent(std::string url) : url(std::move(url)) {}
  std::optional<MQRect> frameForOrientation(int) const override { return MQRect{100, 200, 300, 400}; }
  std::string url;
};

// A content view that records what the request asks of it and lets the
// test play the page.
class FakeView : public MQContentView {
 public:
  struct Callback {
    std::optional<std::string> id;
    std::optional<MQValue> response, error;
  };

  std::shared_ptr<MQContent> content() const override { return m_content; }
  void setContent(std::shared_ptr<MQContent> content) override { m_content = std::move(content); }
  MQContentViewDelegate* delegate() const override { return m_delegate; }
  void setDelegate(MQContentViewDelegate* delegate) override { m_delegate = delegate; }
  void setTargetView(MQOverlayView* overlay) override { m_overlay = overlay; }
  void redirectRequest(const std::string& url, Dispatch handler) override { redirects[url] = std::move(handler); }
  void show(bool animated) override {
    shown = true;
    showAnimated = animated;
    m_overlay->addSubview(this);
  }
  void dismiss(bool animated) override {
    dismissed = true;
    dismissAnimated = animated;
    if (m_delegate) m_delegate->contentViewDidDismiss(*this);
  }
  bool sendCallback(const std::optional<std::string>& id, const std::optional<MQValue>& response,
                    const std::optional<MQValue>& error) override {
    callbacks.push_back(Callback{id, response, error});
    return true;
  }
  // The page navigates to a dispatch URL.
  void dispatch(const std::string& url, const std::optional<MQValue>& context, const std::string& callback) {
    ASSERT_TRUE(redirects.count(url)) << url;
    Dispatch handler = redirects[url];
    handler(context, callback, *this);
  }

  std::map<std::string, Dispatch> redirects;
  std::vector<Callback> callbacks;
  bool shown = false, showAnimated = false, dismissed = false, dismissAnimated = true;

 private:
  std::shared_ptr<MQContent> m_content;
  MQContentViewDelegate* m_delegate = nullptr;
  MQOverlayView* m_overlay = nullptr;
};

class Watcher : public MQPublisherContentRequestDelegate {
 public:
  std::vector<std::string> events;
  void requestWillGetContent(MQPublisherContentRequest&) override { events.push_back("willGet"); }
  void requestDidGetContent(MQPublisherContentRequest&) override { events.push_back("didGet"); }
  void requestContentWillDisplay(MQPublisherContentRequest&, MQContent*) override { events.push_back("willDisplay"); }
  void requestContentDidDisplay(MQPublisherContentRequest&, MQContent*) override { events.push_back("didDisplay"); }
  bool requestContentDidDismissWithType(MQPublisherContentRequest&, const std::string& type) override {
    events.push_back("dismiss " + type);
    return true;
  }
  void requestDidFailWithError(MQAPIRequest&, const MQError& error) override {
    events.push_back("fail " + std::to_string(error.code));
  }
  void requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>&) override {
    events.push_back("succeed");
  }
  bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

const char* const kUnit = "{\"response\":{\"url\":\"http://pages/unit\",\"frame\":\"MQ_FULLSCREEN\",\"transition\":\"MQ_MODAL\"}}";

class ContentRequestTest : public MarketingService {
 protected:
  void SetUp() override {
    MarketingService::SetUp();
    MQContent::setParser([](const MQValue& answer) -> std::shared_ptr<MQContent> {
      const MQValue* url = answer.find("url");
      return url && url->isString() ? std::make_shared<FakeContent>(url->text()) : nullptr;
    });
    MQContentView::Factory factory;
    factory.make = [this] {
      views.push_back(std::make_shared<FakeView>());
      return views.back();
    };
    MQContentView::setFactory(factory);
    pa::Screen::setDevice(pa::Screen::IDIOM_PAD, 1.0f);
    pf::DeviceInfo::setInterfaceOrientation(1);
    // Real time plus what the test adds, so waits still end.
    loop.setClock([this] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + loopTime;
    });
  }
  void TearDown() override {
    MarketingService::TearDown();
    MQContent::setParser(nullptr);
    MQContentView::setFactory(MQContentView::Factory());
    loop.setClock(nullptr);
  }

  void route(const std::string& path, const std::string& body) {
    server.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
  }

  std::shared_ptr<MQPublisherContentRequest> request(const std::string& placement, MQAPIRequestDelegate* delegate) {
    return MQPublisherContentRequest::requestForApp("tok", "sec", placement, delegate);
  }

  FakeView& view(size_t i) { return *views.at(i); }

  double loopTime = 0;
  std::vector<std::shared_ptr<FakeView>> views;
};

TEST_F(ContentRequestTest, SendShowsTheUnitOverTheGame) {
  route("/v3/publisher/content/", kUnit);
  start();
  Watcher watcher;
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", &watcher);
  r->send();
  EXPECT_EQ(r->state(), MQRequestStateLoading);
  EXPECT_FALSE(r->overlayWindow().isShown());  // not before content arrives
  ASSERT_TRUE(pumpUntil([&] { return r->state() >= MQRequestStateShowing; }));
  ASSERT_EQ(r->state(), MQRequestStateShowing);

  const auto query = lastQuery("/v3/publisher/content/");
  EXPECT_EQ(query.find("placement_id")->second, "mq_main_menu");
  EXPECT_EQ(query.find("preload")->second, "0");
  EXPECT_EQ(query.count("signature"), 1u);
  EXPECT_EQ(watcher.events, (std::vector<std::string>{"willGet", "didGet", "willDisplay"}));
  EXPECT_TRUE(r->overlayWindow().isShown());
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(view(0).shown);
  EXPECT_TRUE(view(0).showAnimated);
  EXPECT_EQ(view(0).redirects.count("ph://subcontent") + view(0).redirects.count("ph://closeButton"), 2u);

  // The button sits on the unit's top-right corner, above the view, hidden for 4 s.
  const MQCloseButton& button = r->closeButton();
  EXPECT_EQ(button.centerX, 400);
  EXPECT_EQ(button.centerY, 200);
  EXPECT_EQ(r->overlayWindow().subviews().back(), &button);
  EXPECT_TRUE(button.hidden);
  loopTime = 3.0;
  loop.pump();
  EXPECT_TRUE(button.hidden);
  loopTime = 5.0;
  loop.pump();
  EXPECT_FALSE(button.hidden);

  r->contentViewDidLoad(view(0));
  EXPECT_TRUE(watcher.has("didDisplay"));
  EXPECT_EQ(request("mq_main_menu", nullptr), r);  // still registered: found again
}

TEST_F(ContentRequestTest, PreloadFetchesOnceAndSendShows) {
  route("/v3/publisher/content/", kUnit);
  start();
  Watcher watcher;
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_load_screen", &watcher);
  r->preload();
  ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateLoaded; }));
  EXPECT_EQ(lastQuery("/v3/publisher/content/").find("preload")->second, "1");
  EXPECT_TRUE(views.empty());
  Watcher later;
  std::shared_ptr<MQPublisherContentRequest> again = request("mq_load_screen", &later);
  ASSERT_EQ(again, r);
  again->send();
  EXPECT_EQ(r->state(), MQRequestStateShowing);
  EXPECT_EQ(views.size(), 1u);
  EXPECT_EQ(hits("/v3/publisher/content/"), 1u);
  EXPECT_TRUE(later.has("willDisplay"));
}

TEST_F(ContentRequestTest, AnswersWithoutAUnitEndTheRequest) {
  route("/v3/publisher/content/", "{\"response\":{}}");
  start();
  Watcher watcher;
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_game_over", &watcher);
  r->setShowsOverlayImmediately(true);
  r->send();
  EXPECT_TRUE(r->overlayWindow().isShown());
  ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateDone; }));
  EXPECT_EQ(watcher.events, (std::vector<std::string>{"willGet", "dismiss MQPublisherNoContentTriggeredDismiss"}));
  EXPECT_FALSE(r->overlayWindow().isShown());
  EXPECT_FALSE(registered(r.get()));
  EXPECT_FALSE(r->hasPendingCloseButtonTimer());
  EXPECT_TRUE(views.empty());
}

TEST_F(ContentRequestTest, ServiceErrorFails) {
  route("/v3/publisher/content/", "{\"error\":\"bad\"}");
  start();
  Watcher watcher;
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_more_games", &watcher);
  r->send();
  ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateDone; }));
  EXPECT_TRUE(watcher.has("fail 0"));
  EXPECT_FALSE(registered(r.get()));
}

TEST_F(ContentRequestTest, DismissalsEndTheRequestOnce) {
  route("/v3/publisher/content/", kUnit);
  route("/sub", kUnit);
  start();
  for (bool byButton : {true, false}) {
    views.clear();
    Watcher watcher;
    std::shared_ptr<MQPublisherContentRequest> r = request(byButton ? "button" : "page", &watcher);
    r->send();
    ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
    MQValue context = MQValue::object();
    context.set("url", MQValue(server.baseURL() + "/sub"));
    view(0).dispatch("ph://subcontent", context, "cb1");
    ASSERT_TRUE(pumpUntil([&] { return views.size() == 2; }));
    ASSERT_EQ(view(0).callbacks.size(), 1u);
    EXPECT_EQ(*view(0).callbacks[0].id, "cb1");
    EXPECT_EQ(view(0).callbacks[0].response->find("url")->text(), "http://pages/unit");
    EXPECT_FALSE(view(0).callbacks[0].error);
    if (byButton) {
      r->dismissFromButton();
      EXPECT_TRUE(view(0).dismissed && view(1).dismissed);
      EXPECT_FALSE(view(0).dismissAnimated || view(1).dismissAnimated);
      EXPECT_EQ(std::count(watcher.events.begin(), watcher.events.end(),
                           "dismiss MQPublisherNativeCloseButtonTriggeredDismiss"), 1);
    } else {
      view(1).dismiss(true);  // the top unit closes itself: the first stays
      EXPECT_EQ(r->state(), MQRequestStateShowing);
      EXPECT_EQ(r->contentViews().size(), 1u);
      view(0).dismiss(true);
      EXPECT_TRUE(watcher.has("dismiss MQPublisherContentUnitTriggeredDismiss"));
    }
    EXPECT_EQ(r->state(), MQRequestStateDone);
    EXPECT_FALSE(registered(r.get()));
    EXPECT_TRUE(r->contentViews().empty());
  }
}

TEST_F(ContentRequestTest, PageDispatchesAnswerThePage) {
  route("/v3/publisher/content/", kUnit);
  route("/sub-empty", "{\"response\":{}}");
  start();
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_level_complete", nullptr);
  r->send();
  ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
  FakeView& page = view(0);

  MQValue show = MQValue::object();
  show.set("hidden", MQValue::boolean(false));
  page.dispatch("ph://closeButton", show, "c1");
  EXPECT_FALSE(r->closeButton().hidden);
  EXPECT_FALSE(r->hasPendingCloseButtonTimer());
  page.dispatch("ph://closeButton", std::nullopt, "c2");
  ASSERT_EQ(page.callbacks.size(), 2u);
  EXPECT_FALSE(page.callbacks[1].response->find("hidden")->boolValue());

  const size_t before = server.seen().size();
  page.dispatch("ph://subcontent", MQValue::object(), "c3");  // no "url": answered at once, nothing sent
  ASSERT_EQ(page.callbacks.size(), 3u);
  EXPECT_EQ(page.callbacks[2].error->find("error")->text(), "1");
  EXPECT_FALSE(page.callbacks[2].response);
  EXPECT_EQ(server.seen().size(), before);

  MQValue empty = MQValue::object();
  empty.set("url", MQValue(server.baseURL() + "/sub-empty"));
  page.dispatch("ph://subcontent", empty, "c4");
  ASSERT_TRUE(pumpUntil([&] { return page.callbacks.size() == 4; }));
  EXPECT_EQ(page.callbacks[3].error->find("error")->text(), "1");
  EXPECT_EQ(views.size(), 1u);
  // Sub-content goes to the page's URL as it is: no signed query.
  for (const LoopbackServer::Seen& seen : server.seen())
    if (seen.path == "/sub-empty") {
      EXPECT_TRUE(seen.params.empty());
    }
}

TEST_F(ContentRequestTest, CancelTakesDownViewsAndRunningSubcontent) {
  route("/v3/publisher/content/", kUnit);
  std::mutex mutex;
  std::condition_variable gate;
  bool open = false;
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex);
    gate.wait(lock, [&] { return open; });
    res.set_content(kUnit, "application/json");
  });
  start();
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", nullptr);
  r->send();
  ASSERT_TRUE(pumpUntil([&] { return r->state() == MQRequestStateShowing; }));
  MQValue context = MQValue::object();
  context.set("url", MQValue(server.baseURL() + "/slow"));
  view(0).dispatch("ph://subcontent", context, "s");
  EXPECT_EQ(MQAPIRequest::allRequests().size(), 2u);
  r->cancel();
  EXPECT_TRUE(MQAPIRequest::allRequests().empty());
  EXPECT_TRUE(view(0).dismissed);
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  gate.notify_all();
  loop.pump();
  EXPECT_EQ(views.size(), 1u);
}

TEST_F(ContentRequestTest, CloseButtonFollowsTheOrientation) {
  route("/v3/publisher/content/", kUnit);
  start();
  std::shared_ptr<MQPublisherContentRequest> r = request("mq_main_menu", nullptr);
  r->send();
  // Before content: the default corner for each orientation (768 × 1024).
  struct Case {
    int orientation;
    double x, y, rotation;
  } cases[] = {{1, 748, 20, 0}, {2, 20, 1004, -M_PI}, {3, 748, 1004, M_PI / 2}, {4, 20, 20, -M_PI / 2}};
  for (const Case& c : cases) {
    pf::DeviceInfo::setInterfaceOrientation(c.orientation);
    pf::NotificationCenter::defaultCenter().post(kMQDeviceOrientationDidChangeNotification);
    EXPECT_EQ(r->closeButton().centerX, c.x) << c.orientation;
    EXPECT_EQ(r->closeButton().centerY, c.y) << c.orientation;
    EXPECT_DOUBLE_EQ(r->closeButton().rotation, c.rotation) << c.orientation;
  }
  pf::DeviceInfo::setInterfaceOrientation(1);
}

// ---- metadata and the notification badge ----

class RecordingCanvas : public MQCanvas {
 public:
  std::vector<std::string> calls;
  void drawImage(const MQImage& image, const MQRect& rect, double leftCap, double) override {
    calls.push_back("image " + std::to_string(image.height) + " " + std::to_string(int(rect.w)) + "x" +
                    std::to_string(int(rect.h)) + " cap " + std::to_string(int(leftCap)));
  }
  void drawText(const std::string& text, double x, double y, double size) override {
    calls.push_back("text " + text + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " size " +
                    std::to_string(int(size)));
  }
};

TEST_F(ContentRequestTest, NotificationViewShowsThePlacementsBadge) {
  route("/v3/publisher/content/", "{\"response\":{\"notification\":{\"type\":\"badge\",\"value\":\"12\"}}}");
  start();
  MQNotificationBadgeRenderer::setTextWidth([](const std::string& text, double size) {
    return text.size() * size / 2;
  });
  MQNotificationView badge("tok", "sec", "mq_more_games");
  badge.setCenter(50, 50);
  badge.refresh();
  MQAPIRequest* running = badge.runningRequest();
  ASSERT_NE(running, nullptr);
  badge.refresh();  // one at a time
  EXPECT_EQ(MQAPIRequest::allRequests().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return badge.notificationData().has_value(); }));
  const auto query = lastQuery("/v3/publisher/content/");
  EXPECT_EQ(query.find("placement_id")->second, "mq_more_games");
  EXPECT_EQ(query.find("metadata")->second, "1");
  EXPECT_EQ(query.count("signature") + query.count("nonce") + query.count("gid"), 3u);
  EXPECT_EQ(badge.frame().w, 17 + 20);
  EXPECT_EQ(badge.frame().h, 35);
  EXPECT_EQ(badge.centerX(), 50);
  RecordingCanvas canvas;
  badge.drawRect(badge.frame(), canvas);
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{"image 35 37x35 cap 14", "text 12 at 10,1 size 17"}));

  struct Case {
    const char* json;
    double width;
  } cases[] = {{"{\"type\":\"badge\",\"value\":\"0\"}", 0}, {"{\"type\":\"star\",\"value\":\"3\"}", 0}};
  for (const Case& c : cases) {
    VXJsonParserMQ parser;
    badge.setNotificationData(parser.objectWithString(c.json));
    RecordingCanvas quiet;
    badge.drawRect(badge.frame(), quiet);
    EXPECT_EQ(badge.frame().w, c.width) << c.json;
    EXPECT_TRUE(quiet.calls.empty()) << c.json;
    EXPECT_EQ(badge.centerY(), 50) << c.json;
  }
  badge.test();
  EXPECT_EQ(badge.frame().w, 8.5 + 20);
  badge.clear();
  EXPECT_FALSE(badge.notificationData());
  MQNotificationBadgeRenderer::setTextWidth(nullptr);
}

TEST_F(ContentRequestTest, ClearedNotificationViewHearsNoLateAnswer) {
  route("/v3/publisher/content/", "{\"response\":{\"notification\":{\"type\":\"badge\",\"value\":\"1\"}}}");
  start();
  MQNotificationView badge("tok", "sec", "p");
  badge.refresh();
  std::shared_ptr<MQAPIRequest> running = MQAPIRequest::allRequests().at(0);
  badge.clear();
  ASSERT_TRUE(pumpUntil([&] { return !registered(running.get()); }));
  EXPECT_FALSE(badge.notificationData());
}

}  // namespace
