#pragma once

namespace firebase::storage {

class Controller;

// Hears of a transfer between its chunks, on the transfer's thread. It must outlive the transfer.
class Listener
{
public:
    virtual ~Listener();
    // After every chunk: the controller tells how far the transfer got.
    virtual void OnProgress(Controller *controller) = 0;
    // The transfer waits before its next chunk (transfers are held).
    virtual void OnPaused(Controller *controller) = 0;
};

} // namespace firebase::storage
