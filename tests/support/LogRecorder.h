#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

// Records every message logged while it lives, from any thread (pool tasks log too), and restores the
// previous handler afterwards. One at a time.
class LogRecorder
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogRecorder()
    {
        QMutexLocker lock(&s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handler);
    }

    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_current = nullptr;
    }

    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QList<Message> messages() const
    {
        QMutexLocker lock(&s_mutex);
        return m_messages;
    }

    // Messages of the category whose text is exactly the given one.
    int count(const QString &category, const QString &text) const
    {
        int n = 0;
        for (const Message &message : messages())
            n += (message.category == category && message.text == text) ? 1 : 0;
        return n;
    }

    // Messages of the category whose text contains the given part.
    int countContaining(const QString &category, const QString &part) const
    {
        int n = 0;
        for (const Message &message : messages())
            n += (message.category == category && message.text.contains(part)) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        if (s_current)
            s_current->m_messages.push_back({ type, QString::fromLatin1(context.category), text });
    }

    static inline QMutex s_mutex;
    static inline LogRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<Message> m_messages;
};
