/*
 * Checks IPv4 resolution of a numeric and an empty host, and that the Wi-Fi queries of
 * NetInterfaces agree with each other.
 */
#include "platform/net/hostresolver.h"
#include "platform/net/netinterfaces.h"

#include <gtest/gtest.h>

namespace {

TEST(HostResolver, NumericAndEmptyHosts)
{
    std::vector<std::string> addresses;
    ASSERT_TRUE(pf::HostResolver::resolveIPv4("127.0.0.1", addresses));
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses[0], "127.0.0.1");
    EXPECT_FALSE(pf::HostResolver::resolveIPv4("", addresses));
    EXPECT_TRUE(addresses.empty());
}

TEST(NetInterfaces, AddressFormsAndConnectionAgree)
{
    const std::optional<std::string> mac = pf::NetInterfaces::wifiMACAddress();
    if (mac) {
        EXPECT_EQ(mac->size(), 12u);
        EXPECT_EQ(mac->find_first_not_of("0123456789abcdef"), std::string::npos) << *mac;
    }
    EXPECT_EQ(pf::NetInterfaces::connectionType() == pf::NetInterfaces::kWiFi, pf::NetInterfaces::wifiAddressPresent());
}

}  // namespace
