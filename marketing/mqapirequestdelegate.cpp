/*
 * Empty default callbacks, so that a delegate overrides just the results it wants.
 */
#include "marketing/mqapirequestdelegate.h"

void MQAPIRequestDelegate::requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>&) { }
void MQAPIRequestDelegate::requestDidFailWithError(MQAPIRequest&, const MQError&) { }
void MQAPIRequestDelegate::requestDidFinishLoading(MQAPIRequest&) { }
