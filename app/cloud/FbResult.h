#pragma once

#include <QString>

// The outcome of one cloud operation as it travels through a QFuture. A success has ok true, errorCode 0
// and no message; a failure carries the cloud client's code and message (decoded from UTF-8), or -1 for
// a failure found on our side, and a default value.
template<typename T> struct FbResult
{
    bool ok = false;
    T value {};
    int errorCode = 0;
    QString errorMessage;
};

template<> struct FbResult<void>
{
    bool ok = false;
    int errorCode = 0;
    QString errorMessage;
};
