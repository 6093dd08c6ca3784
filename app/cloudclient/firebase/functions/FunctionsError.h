#pragma once

namespace firebase::functions {

// Error codes of callable-function futures: the back-end's own refusals keep their code and message.
enum FunctionsErrorCode {
    kErrorNone = 0,
    kErrorCancelled = 1,
    kErrorUnknown = 2,
    kErrorInvalidArgument = 3, // the function refused its data; also data with no JSON form
    kErrorDeadlineExceeded = 4,
    kErrorNotFound = 5, // no function of that name
    kErrorAlreadyExists = 6,
    kErrorPermissionDenied = 7,
    kErrorResourceExhausted = 8, // the data or the result is too large
    kErrorFailedPrecondition = 9, // the App was destroyed
    kErrorAborted = 10,
    kErrorOutOfRange = 11,
    kErrorUnimplemented = 12,
    kErrorInternal = 13,
    kErrorUnavailable = 14, // offline
    kErrorDataLoss = 15,
    kErrorUnauthenticated = 16, // the function needs a signed-in user
};

} // namespace firebase::functions
