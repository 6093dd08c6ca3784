#include "shell/LMSessionController.h"

namespace {

LMSessionController *s_instance = nullptr; // GUI thread only

} // namespace

LMSessionController::LMSessionController(QObject *parent)
    : QObject(parent)
{
    if (!s_instance) {
        s_instance = this;
        LMCloudSession::setCurrent(this);
    }
}

LMSessionController::~LMSessionController()
{
    if (s_instance == this) {
        s_instance = nullptr;
        LMCloudSession::setCurrent(nullptr);
    }
}

LMSessionController *LMSessionController::instance()
{
    return s_instance;
}

QString LMSessionController::userId() const
{
    return signedInUserId();
}

bool LMSessionController::loggedIn() const
{
    return !signedInUserId().isEmpty();
}
