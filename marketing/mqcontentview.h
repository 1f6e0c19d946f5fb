#pragma once

#include "marketing/mqcontent.h"
#include "marketing/mqerror.h"
#include "marketing/mqvalue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MQContentView;
class MQOverlayView;
struct MQImage;

// What a content view reports to the request that shows it; every
// operation is optional.
class MQContentViewDelegate {
 public:
  virtual ~MQContentViewDelegate() = default;
  virtual void contentViewDidShow(MQContentView&) {}
  virtual void contentViewDidLoad(MQContentView&) {}
  virtual void contentViewDidDismiss(MQContentView&) {}
  virtual void contentViewDidFailWithError(MQContentView&, const MQError&) {}
  // state 0 normal, 1 highlighted; `view` may be null.
  virtual std::optional<MQImage> contentViewImageForCloseButtonState(MQContentView* view, int state);
  // RGBA; nothing keeps the view's own black border.
  virtual std::optional<uint32_t> borderColorForContentView(MQContentView&) { return std::nullopt; }
};

// The view that shows one content unit in a web page and carries the
// page's "ph://" dispatches. The content-unit classes implement it and
// install a factory; the requests only use this interface.
class MQContentView {
 public:
  // A dispatch from the page: its context (a dictionary or nothing), its
  // callback id and the view it came from.
  using Dispatch = std::function<void(const std::optional<MQValue>& context,
                                      const std::optional<std::string>& callback, MQContentView& source)>;
  struct Factory {
    std::function<std::shared_ptr<MQContentView>()> make;
    std::function<std::shared_ptr<MQContentView>()> dequeue;
    std::function<void(std::shared_ptr<MQContentView>)> enqueue;
  };

  virtual ~MQContentView() = default;

  static void setFactory(const Factory& factory);
  // A view from the reuse pool, else a new one; nullptr without a factory.
  static std::shared_ptr<MQContentView> dequeueOrMake();
  static void enqueueContentViewInstance(std::shared_ptr<MQContentView> view);

  virtual std::shared_ptr<MQContent> content() const = 0;
  virtual void setContent(std::shared_ptr<MQContent> content) = 0;
  virtual MQContentViewDelegate* delegate() const = 0;
  virtual void setDelegate(MQContentViewDelegate* delegate) = 0;
  virtual void setTargetView(MQOverlayView* overlay) = 0;
  // An empty handler removes the entry.
  virtual void redirectRequest(const std::string& dispatchURL, Dispatch handler) = 0;
  virtual void show(bool animated) = 0;
  virtual void dismiss(bool animated) = 0;
  // YES when the page took the callback.
  virtual bool sendCallback(const std::optional<std::string>& callback, const std::optional<MQValue>& response,
                            const std::optional<MQValue>& error) = 0;
};
