#include "platform/LMContextGuard.h"

LMContextGuard::LMContextGuard(QObject *context)
{
    if (!context)
        return;
    m_link = std::make_shared<Link>();
    m_link->object = context;
    // Runs in the context's destructor, on the destroying thread: it waits for a queuing in progress and
    // keeps any later one away.
    m_link->destroyedConnection
        = QObject::connect(context, &QObject::destroyed, [weakLink = std::weak_ptr<Link>(m_link)] {
              if (const std::shared_ptr<Link> link = weakLink.lock()) {
                  std::lock_guard lock(link->mutex);
                  link->object = nullptr;
              }
          });
}

LMContextGuard::Link::~Link()
{
    QObject::disconnect(destroyedConnection);
}
