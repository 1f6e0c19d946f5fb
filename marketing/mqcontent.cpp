#include "marketing/mqcontent.h"

#include <mutex>

namespace {

std::mutex& parserMutex() {
  static std::mutex mutex;
  return mutex;
}

MQContent::Parser& parser() {
  static MQContent::Parser instance;
  return instance;
}

}  // namespace

std::shared_ptr<MQContent> MQContent::contentWithDictionary(const MQValue& dictionary) {
  Parser current;
  {
    std::lock_guard<std::mutex> lock(parserMutex());
    current = parser();
  }
  return current ? current(dictionary) : nullptr;
}

void MQContent::setParser(Parser parser) {
  std::lock_guard<std::mutex> lock(parserMutex());
  ::parser() = std::move(parser);
}
