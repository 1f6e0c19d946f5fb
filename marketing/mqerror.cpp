/*
 * Builds the client's own error values, taking the message from a fixed table.
 */
#include "marketing/mqerror.h"

const char* const kMQSDKErrorDomain = "MarqueeSDK";

// The position in this table is the error code, so a new message belongs at the end; inserting one
// earlier would renumber those after it.
static const char* const kSDKErrorMessages[] = {
    "Marquee received an error response from the API. Please check your token and secret values and try again.",
    "Response was successful, but did not contain a response object.",
    "The content you requested was not able to be shown because it is missing required orientation data.",
    "The content you requested has been dismissed because Marquee was not able to load content data.",
    "Marquee was not able to create the content unit overlay",
    "Marquee was not able to get product information from Apple",
    "This error is for simulating an IAP error in the simulator",
};

MQError MQMakeSDKError(int code)
{
    MQError error;
    error.domain = kMQSDKErrorDomain;
    error.code = code;
    const int count = static_cast<int>(sizeof kSDKErrorMessages / sizeof kSDKErrorMessages[0]);
    // The bounds check covers negative codes too; domain and code are filled in either way.
    if (code >= 0 && code < count)
        error.message = kSDKErrorMessages[code];
    return error;
}
