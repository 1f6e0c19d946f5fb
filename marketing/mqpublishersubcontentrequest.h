#pragma once

#include "marketing/mqapirequest.h"

#include <memory>
#include <optional>
#include <string>

class MQContentView;

// Fetches a further content unit from a URL a page names. Unlike every
// other request it is sent as that URL alone, unsigned.
class MQPublisherSubContentRequest : public MQAPIRequest {
public:
    static std::shared_ptr<MQPublisherSubContentRequest> requestForApp(
        const std::string& token, const std::string& secret);

    const std::string& URL() override;

    std::shared_ptr<MQContentView> source() const { return m_source.lock(); }
    void setSource(const std::shared_ptr<MQContentView>& source) { m_source = source; }
    const std::optional<std::string>& callback() const { return m_callback; }
    void setCallback(const std::optional<std::string>& callback) { m_callback = callback; }

protected:
    using MQAPIRequest::MQAPIRequest;
    const char* className() const override { return "MQPublisherSubContentRequest"; }

private:
    friend class MQAPIRequest;

    std::string m_fullURL;
    // A view that went away while its request ran hears nothing.
    std::weak_ptr<MQContentView> m_source;
    std::optional<std::string> m_callback;
};
