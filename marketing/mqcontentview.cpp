#include "marketing/mqcontentview.h"

#include "marketing/mqimage.h"

#include <mutex>

namespace {

std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

MQContentView::Factory& factory() {
  static MQContentView::Factory instance;
  return instance;
}

}  // namespace

std::optional<MQImage> MQContentViewDelegate::contentViewImageForCloseButtonState(MQContentView*, int) {
  return std::nullopt;
}

void MQContentView::setFactory(const Factory& replacement) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factory() = replacement;
}

std::shared_ptr<MQContentView> MQContentView::dequeueOrMake() {
  Factory current;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    current = factory();
  }
  std::shared_ptr<MQContentView> view = current.dequeue ? current.dequeue() : nullptr;
  if (!view && current.make) view = current.make();
  return view;
}

void MQContentView::enqueueContentViewInstance(std::shared_ptr<MQContentView> view) {
  Factory current;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    current = factory();
  }
  if (current.enqueue && view) current.enqueue(std::move(view));
}
