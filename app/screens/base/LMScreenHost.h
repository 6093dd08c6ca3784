#pragma once

#include <QObject>
#include <QPointer>

class LMCaseDocumentController;

// What the screen controllers need of the application controller, which lives in the shell above them:
// the document controller that holds the open case. The application controller implements it; a page
// hands it to its screen controller as the property appController.
class LMScreenHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~LMScreenHost() override = default;

    // The application's document controller; null before start-up has made it and once it is gone.
    virtual QPointer<LMCaseDocumentController> documentController() const = 0;
};
