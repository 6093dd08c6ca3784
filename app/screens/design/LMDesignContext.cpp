#include "screens/design/LMDesignContext.h"

#include <QThread>

LMDesignContext::LMDesignContext()
    : m_thread(QThread::currentThread())
{
}

LMDesignContext::~LMDesignContext() = default;
