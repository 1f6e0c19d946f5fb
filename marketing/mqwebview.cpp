#include "marketing/mqwebview.h"

#include <mutex>

namespace {

std::mutex& makerMutex() {
  static std::mutex mutex;
  return mutex;
}

MQWebView::Maker& maker() {
  static MQWebView::Maker instance;
  return instance;
}

}  // namespace

void MQWebView::setMaker(Maker replacement) {
  std::lock_guard<std::mutex> lock(makerMutex());
  maker() = std::move(replacement);
}

std::unique_ptr<MQWebView> MQWebView::make() {
  Maker current;
  {
    std::lock_guard<std::mutex> lock(makerMutex());
    current = maker();
  }
  return current ? current() : nullptr;
}
