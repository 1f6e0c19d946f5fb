/*
 * Forwards device and network queries to the platform layer and turns an optional value into
 * optional text.
 */
#include "marketing/mqutilities.h"

#include "marketing/mqlog.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/net/netinterfaces.h"

std::string MQHardwareString()
{
    return pf::DeviceInfo::machine();
}

int MQConnectionType()
{
    return pf::NetInterfaces::connectionType();
}

bool MQWiFiAddressPresent()
{
    return pf::NetInterfaces::wifiAddressPresent();
}

std::optional<std::string> MQWiFiMACAddress()
{
    std::optional<std::string> mac = pf::NetInterfaces::wifiMACAddress();
    if (!mac)
        MQLog::client("Error: if_nametoindex error\n");
    return mac;
}

std::optional<std::string> MQStringFromAny(const std::optional<MQValue>& value)
{
    // An empty optional stays empty, whereas a held null value becomes the text "<null>".
    if (!value)
        return std::nullopt;
    return value->description();
}
