#pragma once

// The platform services the foundation needs so far.

// Shows a message to the user; returns at once. For now the message goes to
// standard error and to the log.
void ps_messageBox(void* owner, const char* title, const char* format, ...) __attribute__((format(printf, 3, 4)));

const char* ps_getAppName();
const char* ps_getAppTitle();
// Copies at most 259 characters.
void ps_setAppTitle(const char* title);
