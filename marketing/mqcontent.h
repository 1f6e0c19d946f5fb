#pragma once

#include "marketing/mqvalue.h"

#include <functional>
#include <memory>
#include <optional>

struct MQRect {
  double x = 0, y = 0, w = 0, h = 0;
  double maxX() const { return x + w; }
  double minY() const { return y; }
};

// A content unit as the requests hand it on. The unit itself (its page,
// frames and transition) is parsed by the content-unit classes, which
// install their parser here; until one is installed no answer holds a
// displayable unit.
class MQContent {
 public:
  using Parser = std::function<std::shared_ptr<MQContent>(const MQValue& dictionary)>;

  virtual ~MQContent() = default;

  // nullptr when the answer holds no displayable unit.
  static std::shared_ptr<MQContent> contentWithDictionary(const MQValue& dictionary);
  static void setParser(Parser parser);

  // The unit's frame in points for an interface orientation (1 portrait,
  // 2 upside down, 3 landscape right, 4 landscape left); nothing when it has
  // none for that orientation.
  virtual std::optional<MQRect> frameForOrientation(int orientation) const = 0;
};
