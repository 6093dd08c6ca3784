#pragma once

#include "screens/base/LMViewControllerBase.h"

#include <QObject>
#include <QtQml/qqml.h>

// The screens' input policies in QML, as "InputPolicy.<policy>", for the editor view.
namespace InputPolicyQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(LMViewControllerBase)
QML_NAMED_ELEMENT(InputPolicy)
} // namespace InputPolicyQml
