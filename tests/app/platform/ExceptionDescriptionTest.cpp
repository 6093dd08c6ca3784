/*
 * Throws values of many kinds, keeps them as exception pointers and checks the type name and
 * message that describeException finds for them. The helpers below make such pointers: one catches
 * a value just thrown, the other wraps a pointer in QUnhandledException as often as asked. The
 * last test covers how the two parts are joined into one text.
 */
#include "platform/ExceptionDescription.h"

#include <QException>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

// Stands for the storage errors that travel through futures: a QException with a message.
class TestStorageError : public QException
{
public:
    explicit TestStorageError(const char *message)
        : m_message(message)
    {
    }
    const char *what() const noexcept override { return m_message.c_str(); }
    // A throw expression copies by static type. Without this override the base class would throw a
    // plain QException, and both the type and the message would be lost; clone has to keep the
    // type for the same reason.
    void raise() const override { throw *this; }
    TestStorageError *clone() const override { return new TestStorageError(*this); }

private:
    std::string m_message;
};

namespace {

// The value is thrown with the type of the template argument, so a literal needs const char *
// spelled out. The returned pointer keeps the exception alive after the handler ends.
template<typename Exception> std::exception_ptr thrown(Exception exception)
{
    try {
        throw exception;
    } catch (...) {
        return std::current_exception();
    }
}

// Each round puts the previous pointer inside a new QUnhandledException, so zero levels return the
// original.
std::exception_ptr wrapped(std::exception_ptr inner, int levels)
{
    for (int level = 0; level < levels; ++level)
        inner = thrown(QUnhandledException(inner));
    return inner;
}

TEST(ExceptionDescriptionTest, DescribesEveryKindOfThrownValue)
{
    struct Case
    {
        const char *name;
        std::exception_ptr exception;
        QString type;
        QString message;
    };
    // A null pointer gives "none" and an unrecognised type such as int gives "unknown", both
    // without a message. Wrappers are opened twice at most: with two, the inner message comes
    // through, while with three the innermost wrapper is described by its own what(). A wrapper
    // that holds nothing is likewise described as itself.
    const Case cases[] = {
        { "nothing", std::exception_ptr(), QStringLiteral("none"), QString() },
        { "standard exception", thrown(std::runtime_error("disk full")), QStringLiteral("std::runtime_error"),
            QStringLiteral("disk full") },
        { "own exception class", thrown(TestStorageError("no case 7")), QStringLiteral("TestStorageError"),
            QStringLiteral("no case 7") },
        { "UTF-8 message", thrown(std::runtime_error("caf\xc3\xa9")), QStringLiteral("std::runtime_error"),
            QStringLiteral("caf\u00e9") },
        { "character pointer", thrown<const char *>("plain text"), QStringLiteral("const char*"),
            QStringLiteral("plain text") },
        { "std::string", thrown(std::string("a string")), QStringLiteral("std::string"), QStringLiteral("a string") },
        { "QString", thrown(QStringLiteral("a QString")), QStringLiteral("QString"), QStringLiteral("a QString") },
        { "anything else", thrown(42), QStringLiteral("unknown"), QString() },
        { "wrapped once", wrapped(thrown(TestStorageError("inner")), 1),
            QStringLiteral("QUnhandledException(TestStorageError)"), QStringLiteral("inner") },
        { "wrapped twice", wrapped(thrown(TestStorageError("inner")), 2),
            QStringLiteral("QUnhandledException(QUnhandledException(TestStorageError))"), QStringLiteral("inner") },
        { "wrapped three times: the third stays as it is", wrapped(thrown(TestStorageError("inner")), 3),
            QStringLiteral("QUnhandledException(QUnhandledException(QUnhandledException))"),
            QString::fromUtf8(QUnhandledException().what()) },
        { "wrapping nothing", thrown(QUnhandledException()), QStringLiteral("QUnhandledException"),
            QString::fromUtf8(QUnhandledException().what()) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExceptionDescription description = describeException(c.exception);
        EXPECT_EQ(description.type, c.type);
        EXPECT_EQ(description.message, c.message);
    }
}

TEST(ExceptionDescriptionTest, TextLeavesOutAnEmptyMessage)
{
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ((ExceptionDescription { QStringLiteral("std::runtime_error"), QStringLiteral("disk full") }.toString()),
        QStringLiteral("std::runtime_error: disk full"));
    EXPECT_EQ((ExceptionDescription { QStringLiteral("unknown"), QString() }.toString()), QStringLiteral("unknown"));
}

} // namespace
