#pragma once

#include <QString>

#include <exception>

// A caught exception put into words for a log line: its type and its message.
struct ExceptionDescription
{
    QString type;
    QString message;

    // "type: message", or the type alone when there is no message.
    QString toString() const;
};

// Describes the exception held by `exception`. A QUnhandledException that carries another exception is
// described by what it carries, "QUnhandledException(<inner type>)", down to two levels of wrapping;
// `depth` counts the levels already unwrapped.
ExceptionDescription describeException(const std::exception_ptr &exception, int depth = 0);
