#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A reward a content page granted, its signature checked.
class MQReward {
public:
    const std::string& name() const { return m_reward; }
    void setName(const std::string& name) { m_reward = name; }
    int32_t quantity() const { return m_quanity; }
    void setQuantity(int32_t quantity) { m_quanity = quantity; }
    const std::string& receipt() const { return m_receipt; }
    void setReceipt(const std::string& receipt) { m_receipt = receipt; }

private:
    std::string m_reward;
    int32_t m_quanity = 0;
    std::string m_receipt;
};

enum MQPurchaseOutcome {
    MQPurchaseOutcomeBuy = 0,
    MQPurchaseOutcomeCancel = 1,
    MQPurchaseOutcomeError = 2,
    MQPurchaseOutcomeFailure = 3,
};

// A purchase a content page offered. The application makes it (or not)
// and reports the outcome, which reaches the page as the answer to its
// purchase dispatch.
class MQPurchase {
public:
    // "buy", "cancel", "error", "failure"; "error" for any other value.
    static const char* stringForResolution(int outcome);

    // Sends {"resolution": ...} to the page of every content view shown.
    void reportResolution(int outcome) const;

    const std::optional<std::string>& productIdentifier() const { return m_productIdentifier; }
    void setProductIdentifier(const std::optional<std::string>& product) { m_productIdentifier = product; }
    const std::optional<std::string>& name() const { return m_item; }
    void setName(const std::optional<std::string>& name) { m_item = name; }
    int32_t quantity() const { return m_quanity; }
    void setQuantity(int32_t quantity) { m_quanity = quantity; }
    const std::optional<std::string>& receipt() const { return m_receipt; }
    void setReceipt(const std::optional<std::string>& receipt) { m_receipt = receipt; }
    const std::optional<std::string>& callback() const { return m_callback; }
    void setCallback(const std::optional<std::string>& callback) { m_callback = callback; }

private:
    std::optional<std::string> m_productIdentifier;
    std::optional<std::string> m_item;
    int32_t m_quanity = 0;
    std::optional<std::string> m_receipt;
    std::optional<std::string> m_callback;
};
