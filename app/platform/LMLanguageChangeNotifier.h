#pragma once

#include <QObject>

// Tells the objects below the shell that the application's language changed. The application object
// receives QEvent::LanguageChange each time a translator is installed or removed; the notifier filters
// the application's events and emits languageChanged for each, after the translator is in place, so that
// a model that returns translated texts announces them again (dataChanged of its display roles).
//
// One instance per process, made by the first call of instance() once the application object exists and
// owned by it; it lives on the application's thread, and a receiver on another thread is called queued.
class LMLanguageChangeNotifier : public QObject
{
    Q_OBJECT

public:
    // The process's notifier; null before the application object exists and after it is gone.
    static LMLanguageChangeNotifier *instance();

signals:
    void languageChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LMLanguageChangeNotifier() = default;
};
