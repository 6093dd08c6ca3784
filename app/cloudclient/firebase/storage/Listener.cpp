/*
 * Anchors the Listener interface with an out-of-line definition of its virtual destructor.
 */
#include "cloudclient/firebase/storage/Listener.h"

namespace firebase::storage {

Listener::~Listener() = default;

} // namespace firebase::storage
