// Per-thread last error codes of the library.
//
// Every exported call sets the code of the calling thread: 0 on success, else one of the
// BASS_ERROR_* codes. The ASIO slot keeps a code of its own (BASS_ASIO_ErrorGetCode).
#pragma once

namespace audiolib {

void setLastError(int code);
int lastError();

void setAsioLastError(int code);
int asioLastError();

// Convenience for exported functions: set the code and return a failure value.
template <typename T>
inline T fail(int code, T result)
{
    setLastError(code);
    return result;
}

template <typename T>
inline T succeed(T result)
{
    setLastError(0);
    return result;
}

} // namespace audiolib
