#pragma once

#include "marketing/mqcontentview.h"
#include "marketing/mqnativebutton.h"
#include "marketing/mqstringutil.h"
#include "marketing/mqwebview.h"
#include "marketing/vxjsonparsermq.h"
#include "marketing/vxjsonwritermq.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The page surface stands in for the desktop's web view: it records what
// the content view asks of it, and the test plays the page.
class FakeWebView : public MQWebView {
public:
    struct Callback {
        std::optional<std::string> id;
        std::optional<MQValue> response, error;
    };

    void setFrame(const MQRect& f, const MQRect& b) override
    {
        frame = f;
        bounds = b;
    }
    void setTransform(double s, double y) override
    {
        scale = s;
        offsetY = y;
    }
    void setAlpha(double a) override { alpha = a; }
    void setBorder(double width, uint32_t rgba) override
    {
        borderWidth = width;
        borderColor = rgba;
    }
    void setVisible(bool v) override { visible = v; }
    void setActivityIndicator(bool on) override { spinner = on; }
    void loadURL(const std::string& url, double timeout) override
    {
        loaded.push_back(url);
        loadTimeout = timeout;
    }
    void stopLoading() override { ++stops; }
    std::optional<std::string> evaluateScript(const std::string& script) override
    {
        scripts.push_back(script);
        return answer;
    }

    // The page navigates; true when the web view would load the URL.
    bool navigate(const std::string& url) { return delegate() ? delegate()->webViewShouldStartLoad(*this, url) : true; }
    // The page sends a dispatch with a context object (JSON text) and a callback id.
    bool dispatchJSON(const std::string& url, const std::string& contextJSON, const std::string& callback)
    {
        std::string query = "?callback=" + MQStringUtil::stringByUrlEncodingString(callback);
        if (!contextJSON.empty())
            query += "&context=" + MQStringUtil::stringByUrlEncodingString(contextJSON);
        return navigate(url + query);
    }
    bool dispatch(const std::string& url, const std::optional<MQValue>& context, const std::string& callback)
    {
        return dispatchJSON(url, context ? *VXJsonWriterMQ().stringWithObject(*context) : std::string(), callback);
    }
    void finishLoad()
    {
        if (delegate())
            delegate()->webViewDidFinishLoad(*this);
    }
    void failLoad()
    {
        if (delegate())
            delegate()->webViewDidFailLoad(*this, MQError {"WebKitErrorDomain", -1, "refused", nullptr});
    }

    // The callbacks the page received, read back from the scripts run.
    std::vector<Callback> callbacks() const
    {
        std::vector<Callback> out;
        const std::string call = "MarqueeAPICallback(\"";
        for (const std::string& script : scripts) {
            const size_t at = script.rfind(call);
            if (at == std::string::npos)
                continue;
            std::string args = script.substr(at + call.size() - 1);
            args = "[" + args.substr(0, args.size() - 1) + "]";
            std::optional<MQValue> parsed = VXJsonParserMQ().objectWithString(args);
            EXPECT_TRUE(parsed && parsed->items().size() == 3) << script;
            if (!parsed || parsed->items().size() != 3)
                continue;
            const MQValue::Array& a = parsed->items();
            Callback c;
            if (a[0].text() != "null")
                c.id = a[0].text();
            if (!a[1].isNull())
                c.response = a[1];
            if (!a[2].isNull())
                c.error = a[2];
            out.push_back(c);
        }
        return out;
    }

    MQRect frame, bounds;
    double scale = 1, offsetY = 0, alpha = 1, borderWidth = 0, loadTimeout = 0;
    uint32_t borderColor = 0;
    bool visible = false;
    bool spinner = false;
    int stops = 0;
    std::vector<std::string> loaded, scripts;
    std::optional<std::string> answer = std::string("OK");
};

// Installs a maker of fake web views; the views made are listed in order.
class FakeWebViews {
public:
    FakeWebViews()
    {
        MQWebView::setMaker([this]() -> std::unique_ptr<MQWebView> {
            if (!available)
                return nullptr;
            auto view = std::make_unique<FakeWebView>();
            made.push_back(view.get());
            return view;
        });
    }
    ~FakeWebViews()
    {
        MQContentView::clearContentViews();
        MQWebView::setMaker(nullptr);
    }
    FakeWebView& operator[](size_t i) const { return *made.at(i); }
    size_t size() const { return made.size(); }

    bool available = true;
    std::vector<FakeWebView*> made;
};

// The platform's close button stands in as a record of what it was told;
// the test presses it.
class FakeNativeButton : public MQNativeButton {
public:
    void setImages(const MQImage& n, const MQImage& h) override
    {
        normal = n;
        highlighted = h;
    }
    void setFrame(const MQRect& f, const MQRect& b) override
    {
        frame = f;
        bounds = b;
    }
    void setVisible(bool v) override { visible = v; }
    void touchUpInside()
    {
        auto action = onTouchUpInside;  // a copy: it may end the button
        if (action)
            action();
    }

    MQImage normal, highlighted;
    MQRect frame, bounds;
    bool visible = false;
};

// Installs a maker of fake buttons; the last one made is kept in reach.
class FakeNativeButtons {
public:
    FakeNativeButtons()
    {
        MQNativeButton::setMaker([this]() -> std::unique_ptr<MQNativeButton> {
            auto button = std::make_unique<FakeNativeButton>();
            last = button.get();
            return button;
        });
    }
    ~FakeNativeButtons() { MQNativeButton::setMaker(nullptr); }
    FakeNativeButton* last = nullptr;
};
