#ifndef AUD_OS_NET_H
#define AUD_OS_NET_H

// TCP sockets for network streams and the profiler. No call raises a signal;
// every failure is a result: 43 no socket, 50 connect, 51 socket error,
// 52 host not resolved, 53 would block, 22 peer closed, 30 the peer went
// quiet for longer than the read time-out.

#include "audio/core/aud_common.h"

typedef int AUD_OS_SOCKET;
const AUD_OS_SOCKET AUD_OS_SOCKET_NONE = -1;

AUD_RESULT AUD_OS_Net_Init();
AUD_RESULT AUD_OS_Net_Shutdown();
AUD_RESULT AUD_OS_Net_Connect(const char* host, unsigned short port, AUD_OS_SOCKET* sock);
AUD_RESULT AUD_OS_Net_Listen(unsigned short port, AUD_OS_SOCKET* sock);
AUD_RESULT AUD_OS_Net_Accept(AUD_OS_SOCKET listener, AUD_OS_SOCKET* sock);
AUD_RESULT AUD_OS_Net_Close(AUD_OS_SOCKET sock);
// Ends both directions at once: a read blocked in another thread returns.
// The socket stays open until closed.
AUD_RESULT AUD_OS_Net_Abort(AUD_OS_SOCKET sock);
AUD_RESULT AUD_OS_Net_Write(AUD_OS_SOCKET sock, const void* data, unsigned int length, unsigned int* written);
AUD_RESULT AUD_OS_Net_Read(AUD_OS_SOCKET sock, void* buffer, unsigned int length, unsigned int* read);
// One line without its line feed and carriage returns, always terminated.
AUD_RESULT AUD_OS_Net_ReadLine(AUD_OS_SOCKET sock, char* buffer, unsigned int capacity);
// Whatever has arrived, at least one byte and at most `capacity`.
AUD_RESULT AUD_OS_Net_Receive(AUD_OS_SOCKET sock, void* buffer, unsigned int capacity, unsigned int* read);
// On a blocking socket every read waits at most this long for the peer and
// then fails with 30, as a connect gives up after its own time-out. Both are
// 5000 ms; tests shorten the read's.
void AUD_OS_Net_SetReadTimeout(int milliseconds);
int AUD_OS_Net_GetReadTimeout();

#endif
