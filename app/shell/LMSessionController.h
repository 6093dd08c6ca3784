#pragma once

#include "cloud/LMCloudSession.h"

#include <QObject>
#include <QString>

// The signed-in session. QML reaches it as the application controller's sessionController; other code
// through instance(). The cloud library sees it as the current LMCloudSession, and the description of
// this client that goes with activity records and callable calls comes from there (sessionClientInfo,
// sessionClientInfoFields).
//
// Lives on the GUI thread.
class LMSessionController : public QObject, public LMCloudSession
{
    Q_OBJECT
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY loggedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)

public:
    // The first controller made becomes the process-wide one, and the cloud library's current session,
    // until it is destroyed.
    explicit LMSessionController(QObject *parent = nullptr);
    ~LMSessionController() override;

    // The process-wide controller; null before it exists and after it has gone.
    static LMSessionController *instance();

    // The signed-in user's id (signedInUserId).
    QString userId() const override;
    // Whether a user is signed in to the default cloud app, read from the app at every read.
    bool loggedIn() const;

signals:
    void loggedInChanged();
    void userIdChanged();
};
