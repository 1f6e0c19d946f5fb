// How a report names the device: the machine, the platform's identifier,
// digests of the hardware address and an identifier of our own kept with a
// check value in a shared store.
#include <cstdio>

#include "analytics/tallysession.h"
#include "platform/crypto/deviceidentifier.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/sharedstore.h"
#include "platform/net/hardwareaddress.h"

namespace {

// Lengths are in characters, not bytes: "ID" plus a 36-character UUID text gives 38, and the eight
// hex digits of the check value make 46. If the generated form changes length, it is still stored,
// but the next read answers ID_BAD_LENGTH and replaces it.
const size_t kIdLength = 38;
const size_t kStoredLength = 46;
// Stored check values were computed with this divisor. Changing it turns them into ID_BAD_CHECK
// and gives those devices new identifiers.
const uint32_t kCheckDivisor = 0xB2733599u;

// Code points of well-formed UTF-8, or nullopt.
std::optional<std::vector<std::string>> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte alone fixes the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3.
        // A continuation byte such as 0x80 in lead position gives 0 and rejects the text.
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence cut off by the end of the text has to be refused here, before the inner loop
        // reads past the end.
        if (n == 0 || i + n > text.size())
            return std::nullopt;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return std::nullopt;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Exactly eight hexadecimal digits; anything else is no check value.
std::optional<uint32_t> readCheck(const std::string& text)
{
    if (text.size() != 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        // Eight digits of four bits fill the 32 bits exactly, so the shift loses none; "1F" at the
        // end adds 1, then 1 * 16 + 15 = 31.
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

}  // namespace

const char* const TallySession::kIdentifierStoreName = "org.zarvo2.tally.identifier";
const char* const TallySession::kIdentifierType = "org.zarvo2.tally.identifier.checked";

std::string TallySession::devicePlatform()
{
    return pf::DeviceInfo::machine();
}

std::string TallySession::phoneID()
{
    return "IPHONE" + pf::DeviceIdentifier::uniqueIdentifier();
}

std::string TallySession::macText()
{
    const std::optional<std::vector<uint8_t>> address =
        pf::HardwareAddress::linkAddress(pf::HardwareAddress::kPrimaryInterface);
    std::string text;
    char pair[3];
    // Bytes 0x0A, 0xFF become "0A:FF". Without an address the text stays empty, so getMACUID
    // digests an empty string and getMACBasedUID just the prefix and the machine.
    for (size_t i = 0; address && i < address->size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02X", (*address)[i]);
        if (i)
            text += ':';
        text += pair;
    }
    return text;
}

TallySession::Bytes TallySession::hashData(const std::string& bytes)
{
    return pf::Digest::sha1(bytes);
}

TallySession::Bytes TallySession::getMACBasedUID()
{
    return hashData("IPHONE" + macText() + devicePlatform());
}

TallySession::Bytes TallySession::getMACUID()
{
    return hashData(macText());
}

std::string TallySession::generateCFUUID()
{
    return pf::Random::uuidString();
}

std::string TallySession::generateCFUUIDBasedUID()
{
    return "ID" + generateCFUUID();
}

// A division of the text's bit string by the divisor, window by window, with
// the borrow carried as a 33rd bit; the remainder of the last window is the
// check value.
uint32_t TallySession::generateCFUUIDBasedUIDChecksum(const std::string& text)
{
    const size_t n = text.size() * 8;
    // Fewer than four bytes do not fill one 32-bit window.
    if (n < 32)
        return 0;
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t(text[i / 8]) >> (7 - i % 8)) & 1;
    int carry = 0;
    int64_t d = 0;
    for (size_t i = 0; i + 32 <= n; ++i) {
        int64_t w = 0;
        for (size_t k = 0; k < 32; ++k)
            w = w << 1 | b[i + k];
        if (carry)
            w += int64_t(1) << 32;
        // One subtraction per window is enough. The first window is below 2^32, hence below twice
        // the divisor, and what it leaves is below the divisor; doubling that and adding the next
        // bit stays below twice the divisor again. The sum may need 33 bits and the difference a
        // sign, hence int64_t.
        d = w - int64_t(kCheckDivisor);
        if (d < 0) {
            // The window's top bit is about to slide out of view, so it is kept for the next
            // window as 2^32. With a carry set, w exceeds the divisor and this branch is not
            // taken.
            carry = b[i];
            continue;
        }
        if (carry) {
            b[i - 1] = 0;
            carry = 0;
        }
        carry = int((d >> 31) & 1);
        for (size_t k = 0; k < 32; ++k)
            b[i + k] = uint8_t((d >> (31 - k)) & 1);
    }
    // A last window below the divisor leaves d negative, and the result is then the difference
    // modulo 2^32: "AAAA" is 0x41414141, which minus the divisor wraps to 0x8ECE0BA8. Stored
    // values depend on this.
    return uint32_t(uint64_t(d));
}

std::string TallySession::getCFUUIDBasedUIDWithChecksum(const std::string& text)
{
    char check[9];
    // Zero padding keeps the value at the eight digits readCheck insists on; the ninth byte holds
    // the terminator.
    std::snprintf(check, sizeof check, "%08X", generateCFUUIDBasedUIDChecksum(text));
    return text + check;
}

std::string TallySession::getCFUUIDBasedUIDAndStatus(int32_t& status)
{
    std::shared_ptr<pf::SharedStore> store = pf::SharedStore::open(kIdentifierStoreName);
    if (!store->persistent())
        store->setPersistent(true);
    const std::optional<pf::SharedStore::Bytes> stored = store->data(kIdentifierType);
    if (!stored) {
        status = ID_NOTHING_STORED;
    } else {
        const std::optional<std::vector<std::string>> chars = characters(std::string(stored->begin(), stored->end()));
        if (chars && chars->size() == kStoredLength) {
            std::string id, check;
            for (size_t i = 0; i < kStoredLength; ++i)
                (i < kIdLength ? id : check) += (*chars)[i];
            const std::optional<uint32_t> read = readCheck(check);
            if (read && *read == generateCFUUIDBasedUIDChecksum(id)) {
                status = ID_VALID;
                return id;
            }
            status = ID_BAD_CHECK;
        } else {
            status = ID_BAD_LENGTH;
        }
    }
    const std::string id = generateCFUUIDBasedUID();
    const std::string form = getCFUUIDBasedUIDWithChecksum(id);
    // A missing, misshapen or mismatched entry ends up here and is overwritten. The status tells
    // what was found before, not the state of the new identifier.
    store->setData(kIdentifierType, pf::SharedStore::Bytes(form.begin(), form.end()));
    return id;
}
