/*
 * Keeps two independent error codes for each thread, so a failure on one thread cannot overwrite
 * another's code.
 */
#include "last_error.h"

namespace audiolib {

namespace {
thread_local int tlsLastError = 0;
thread_local int tlsAsioLastError = 0;
} // namespace

void setLastError(int code) { tlsLastError = code; }
int lastError() { return tlsLastError; }
void setAsioLastError(int code) { tlsAsioLastError = code; }
int asioLastError() { return tlsAsioLastError; }

} // namespace audiolib
