#pragma once

#include <QString>

#include <exception>

// What a failed task threw, for a log line: the exception's type and its message.
struct ExceptionDescription
{
    QString type;
    QString message;

    // "type: message", or the type alone when there is no message.
    QString toString() const;
};

// Rethrows what the pointer holds and describes it. A QUnhandledException carrying an inner exception is
// described by that inner one, through at most two levels of wrapping; depth counts the levels passed.
ExceptionDescription describeException(const std::exception_ptr &exception, int depth = 0);
