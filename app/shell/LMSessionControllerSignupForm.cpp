// The sign-up form: its checks, the back-end's refusal placed on the field it names, and the request
// under way. The page binds to the result and hands every edit and the send here.

#include "shell/LMSessionController.h"

#include "platform/LMPlatform.h"

#include <QThread>

namespace signupform {

// These names are the keys of the form's map and of the error map alike, so a message reaches its
// field by the same name.
const QString firstNameField = QStringLiteral("firstName");
const QString lastNameField = QStringLiteral("lastName");
const QString countryField = QStringLiteral("country");
const QString phoneNumberField = QStringLiteral("phoneNumber");
const QString emailField = QStringLiteral("email");
const QString passwordField = QStringLiteral("password");

// Counts characters, not digits: "555 123" has seven and passes.
constexpr int minPhoneLength = 7;
constexpr int minPasswordLength = 8;

// The back-end begins a message about the address with "Email " and one about the password with
// "Password "; the address's message is shown without its first word, under the field.
struct Refusal
{
    // Empty when the refusal belongs to no single field.
    QString field;
    QString message;
};

// "Email is taken" gives the email field and "is taken"; "Password is weak" gives the password
// field and the whole text. Anything else keeps its text and names no field. The match is
// case-sensitive and includes the space.
Refusal refusalOf(const QString &errors)
{
    const QString emailWord = QStringLiteral("Email ");
    if (errors.startsWith(emailWord))
        return { emailField, errors.mid(emailWord.size()) };
    if (errors.startsWith(QStringLiteral("Password ")))
        return { passwordField, errors };
    return { QString(), errors };
}

} // namespace signupform

const QStringList &LMSessionController::signUpFields()
{
    using namespace signupform;
    // The order here is the order of the lines in signUpMessage(), and setSignUpField() accepts no
    // name outside this list.
    static const QStringList fields { firstNameField, lastNameField, countryField, phoneNumberField, emailField,
        passwordField };
    return fields;
}

QVariantMap LMSessionController::checkSignUpForm(const QVariantMap &form)
{
    using namespace signupform;
    // A key the form lacks reads as an empty string, so an untouched field fails like a cleared
    // one.
    const auto text = [&form](const QString &field) { return form.value(field).toString(); };
    QVariantMap errors;
    if (text(firstNameField).trimmed().isEmpty())
        errors.insert(firstNameField, tr("First Name can't be empty"));
    if (text(lastNameField).trimmed().isEmpty())
        errors.insert(lastNameField, tr("Last Name can't be empty"));
    if (text(countryField).isEmpty())
        errors.insert(countryField, tr("Country required"));
    if (text(phoneNumberField).size() < minPhoneLength)
        errors.insert(phoneNumberField, tr("Phone Number can't be empty"));
    if (normalizedEmail(text(emailField)).isEmpty())
        errors.insert(emailField, tr("Email can't be empty"));
    // The password is not trimmed: spaces count towards its length.
    if (text(passwordField).isEmpty())
        errors.insert(passwordField, tr("Password can't be empty"));
    else if (text(passwordField).size() < minPasswordLength)
        errors.insert(passwordField, tr("Password must be at least 8 characters long"));
    return errors;
}

QVariantMap LMSessionController::signUpFieldErrors() const
{
    // Before the first send no field is marked; after it the checks run afresh at each call, so a
    // corrected field loses its error at once.
    QVariantMap errors = m_signUpChecked ? checkSignUpForm(m_signUpForm) : QVariantMap();
    if (!m_refusedField.isEmpty())
        errors.insert(m_refusedField, m_refusal);
    return errors;
}

QString LMSessionController::signUpMessage() const
{
    // A refusal stands alone here, even while signUpFieldErrors() may mark fields too.
    if (!m_refusal.isEmpty())
        return m_refusal;
    if (!m_signUpChecked)
        return QString();
    const QVariantMap errors = checkSignUpForm(m_signUpForm);
    QStringList lines;
    // The map is sorted by key, which would put the country first; walking the field list keeps
    // the form's order.
    for (const QString &field : signUpFields()) {
        if (errors.contains(field))
            lines.append(errors.value(field).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

void LMSessionController::resetSignUpForm()
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_signUpForm.clear();
    m_signUpChecked = false;
    m_refusedField.clear();
    m_refusal.clear();
    // An answer that comes while nothing is pending leaves the form as it is, though
    // finishSignUp() still emits its signal.
    m_signUpPending = false;
    m_signUpAddress.clear();
    m_signedUpEmail.clear();
    emit signUpFormChanged();
}

void LMSessionController::setSignUpField(const QString &field, const QString &value)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // An unchanged value is ignored, except while a refusal is shown: then setting it again clears
    // the refusal.
    if (!signUpFields().contains(field) || (m_signUpForm.value(field).toString() == value && m_refusal.isEmpty()))
        return;
    m_signUpForm.insert(field, value);
    m_refusedField.clear();
    m_refusal.clear();
    emit signUpFormChanged();
}

void LMSessionController::submitSignUp()
{
    Q_ASSERT(thread() == QThread::currentThread());
    using namespace signupform;
    if (m_signUpPending)
        return;
    // Set before the checks, so that a form they stop shows its errors.
    m_signUpChecked = true;
    m_refusedField.clear();
    m_refusal.clear();
    if (!checkSignUpForm(m_signUpForm).isEmpty()) {
        emit signUpFormChanged();
        return;
    }
    if (!LMPlatform::instance()->connectedToNetwork()) {
        // No field is named, so this text appears in signUpMessage() only.
        m_refusal = tr("Connection Error: Please check your network settings and try again.");
        emit signUpFormChanged();
        return;
    }
    const auto text = [this](const QString &field) { return m_signUpForm.value(field).toString(); };
    // Set before signup() is called, so that finishSignUp() takes the answer for the form's own
    // however soon it comes.
    m_signUpPending = true;
    // Kept apart from the form, which can still be edited while the request runs: the notice must
    // name the address that was sent.
    m_signUpAddress = normalizedEmail(text(emailField));
    emit signUpFormChanged();
    signup(m_signUpAddress, text(passwordField), text(firstNameField).trimmed(), text(lastNameField).trimmed(),
        text(countryField), text(phoneNumberField));
}

void LMSessionController::finishSignUp(bool succeeded, const QString &errors)
{
    // Only the form's own request changes the form.
    if (m_signUpPending) {
        m_signUpPending = false;
        if (succeeded) {
            m_signedUpEmail = m_signUpAddress;
            setSignInNotice(tr("You can now log in with your email: ") + m_signedUpEmail);
        } else {
            const signupform::Refusal refusal = signupform::refusalOf(errors);
            m_refusedField = refusal.field;
            m_refusal = refusal.message;
        }
        emit signUpFormChanged();
    }
    if (succeeded)
        emit signupSucceeded();
    else
        emit signupFailed(errors);
}
