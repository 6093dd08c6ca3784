#pragma once

namespace firebase::firestore {

// Error codes of the document database's futures and listeners.
enum Error {
    kErrorOk = 0,
    kErrorNone = 0,
    kErrorCancelled = 1,
    kErrorUnknown = 2,
    kErrorInvalidArgument = 3, // a bad path or value
    kErrorDeadlineExceeded = 4,
    kErrorNotFound = 5, // an update of a missing document
    kErrorAlreadyExists = 6,
    kErrorPermissionDenied = 7,
    kErrorResourceExhausted = 8,
    kErrorFailedPrecondition = 9, // the client was terminated or its App destroyed
    kErrorAborted = 10, // a transaction that could not commit after five runs
    kErrorOutOfRange = 11,
    kErrorUnimplemented = 12,
    kErrorInternal = 13,
    kErrorUnavailable = 14, // offline
    kErrorDataLoss = 15,
    kErrorUnauthenticated = 16,
};

} // namespace firebase::firestore
