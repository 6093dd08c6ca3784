/*
 * Turns a held exception into a type name and a message by throwing it again and seeing which
 * catch clause takes it. Wrapped exceptions are described by recursion, and types without a
 * readable message end as "unknown".
 */
#include "platform/ExceptionDescription.h"

#include <QException>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. When it
    // fails, the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && name)
        return QString::fromUtf8(name.get());
    return QString::fromLatin1(type.name());
}

} // namespace

QString ExceptionDescription::toString() const
{
    if (message.isEmpty())
        return type;
    return type + QLatin1String(": ") + message;
}

ExceptionDescription describeException(const std::exception_ptr &exception, int depth)
{
    if (!exception)
        return { QStringLiteral("none"), QString() };
    try {
        // QUnhandledException derives from std::exception, so its clause has to come first.
        std::rethrow_exception(exception);
    } catch (const QUnhandledException &unhandled) {
        // Depths 0 and 1 unwrap; a third nested wrapper, at depth 2, is described by its own
        // what().
        if (depth <= 1 && unhandled.exception()) {
            const ExceptionDescription inner = describeException(unhandled.exception(), depth + 1);
            return { QStringLiteral("QUnhandledException(%1)").arg(inner.type), inner.message };
        }
        return { QStringLiteral("QUnhandledException"), QString::fromUtf8(unhandled.what()) };
    } catch (const std::exception &error) {
        return { demangledTypeName(typeid(error)), QString::fromUtf8(error.what()) };
    } catch (const char *text) {
        return { QStringLiteral("const char*"), QString::fromUtf8(text) };
    } catch (const std::string &text) {
        return { QStringLiteral("std::string"), QString::fromStdString(text) };
    } catch (const QString &text) {
        return { QStringLiteral("QString"), text };
    } catch (...) {
        return { QStringLiteral("unknown"), QString() };
    }
}
