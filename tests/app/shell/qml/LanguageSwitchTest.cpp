// The language menu in the program's window: a person picks each language in turn, and the sign-in and
// gallery pages speak it at once, the photo slots' names and the cases' dates too; Arabic mirrors the
// window's layout but never the photos, and a left-to-right language brings the layout back.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMDisplayFormat.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace pagetest;

// What a few controls of the two pages say in each language of the menu, in the menu's order but with
// English last, so that it follows Arabic.
struct Language
{
    const char *code;
    QString fileMenu;
    QString signIn;
    QString createAccount;
    QString newCase;
    QString sampleCases;
    QString importPhoto; // an empty photo slot's button
    QString retracted; // the retracted photo's slot
    bool rightToLeft = false;
};

const std::vector<Language> &languages()
{
    static const std::vector<Language> all {
        { "fr", QStringLiteral("&Fichier"), QStringLiteral("Se connecter"), QStringLiteral("Créer un compte"),
            QStringLiteral("Nouveau cas"), QStringLiteral("Cas d’exemple"), QStringLiteral("Importer…"),
            QStringLiteral("Avec écarteurs") },
        { "es", QStringLiteral("&Archivo"), QStringLiteral("Iniciar sesión"), QStringLiteral("Crear una cuenta"),
            QStringLiteral("Nuevo caso"), QStringLiteral("Casos de ejemplo"), QStringLiteral("Importar…"),
            QStringLiteral("Con retractores") },
        { "pt", QStringLiteral("&Arquivo"), QStringLiteral("Entrar"), QStringLiteral("Criar uma conta"),
            QStringLiteral("Novo caso"), QStringLiteral("Casos de exemplo"), QStringLiteral("Importar…"),
            QStringLiteral("Com afastador") },
        { "ru", QStringLiteral("&Файл"), QStringLiteral("Войти"), QStringLiteral("Создать учётную запись"),
            QStringLiteral("Новый случай"), QStringLiteral("Примеры случаев"), QStringLiteral("Импорт…"),
            QStringLiteral("С ретрактором") },
        // Arabic's letters join: the menus show no mnemonic mark, which would break a word apart.
        { "ar", QStringLiteral("ملف"), QStringLiteral("تسجيل الدخول"), QStringLiteral("إنشاء حساب"),
            QStringLiteral("حالة جديدة"), QStringLiteral("حالات نموذجية"), QStringLiteral("استيراد…"),
            QStringLiteral("بمبعد الشفاه"), true },
        { "en", QStringLiteral("&File"), QStringLiteral("Sign In"), QStringLiteral("Create an Account"),
            QStringLiteral("New Case"), QStringLiteral("Sample Cases"), QStringLiteral("Import…"),
            QStringLiteral("Retracted") },
    };
    return all;
}

class LanguageSwitchTest : public ProgramTest
{
protected:
    // Picks the language in the window's menu; true once the menu has it checked and has closed.
    bool pick(const Language &language)
    {
        const QString entry = QStringLiteral("language_") + QLatin1String(language.code);
        QObject *menu = window->findChild<QObject *>(QStringLiteral("languageMenu"));
        return menu && triggerMenu(QStringLiteral("languageMenu"), entry) && lmtest::waitFor([&] {
            QObject *item = window->findChild<QObject *>(entry);
            return item && item->property("checked").toBool() && !menu->property("visible").toBool();
        });
    }

    // Waits until the item of that name shows the text (its text, or its title for a menu).
    bool says(const QString &objectName, const QString &text, const char *property = "text")
    {
        return lmtest::waitFor([&] {
            QObject *object = window->findChild<QObject *>(objectName);
            if (!object)
                object = findItem(window, objectName);
            return object && object->property(property).toString() == text;
        });
    }

    // The texts on show with an Arabic letter that their font's face lacks: such letters are taken from
    // another face one by one, and no longer join.
    QStringList textsWithLettersFromAnotherFace() const
    {
        QStringList found;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems())
                visit(child);
            if (!item->inherits("QQuickText") || !isShown(window, item))
                return;
            const QString text = item->property("text").toString();
            const QRawFont face = QRawFont::fromFont(item->property("font").value<QFont>());
            for (const QChar character : text) {
                if (character.script() == QChar::Script_Arabic && character.isLetter()
                    && !face.supportsCharacter(character)) {
                    found.append(text);
                    return;
                }
            }
        };
        visit(window->contentItem());
        return found;
    }

    // Whether the case's photos are open: their first slot is on show.
    bool photosOpen() const { return isShown(window, findItem(window, QStringLiteral("photoSlot0"))); }

    // Whether the item's middle lies in the window's left half.
    bool onTheLeft(const QString &objectName) const
    {
        QQuickItem *item = findItem(window, objectName);
        return item && item->mapToScene(QPointF(item->width() / 2, 0)).x() < window->width() / 2.0;
    }

    // The photo's red rises from its left edge to its right: the item of that name shows it so unless it is
    // mirrored.
    bool showsThePhotoUnmirrored(const QString &objectName) const
    {
        QQuickItem *item = findItem(window, objectName);
        if (!isShown(window, item))
            return false;
        const QImage shot = window->grabWindow();
        const QRect area
            = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect().adjusted(6, 6, -6, -6);
        const int y = area.center().y();
        return qRed(shot.pixel(area.left(), y)) + 60 < qRed(shot.pixel(area.right(), y));
    }
};

TEST_F(LanguageSwitchTest, EachLanguageTranslatesTheSignInPageAtOnce)
{
    ASSERT_TRUE(startProgram());
    // From the first start, before any choice, the menu ticks the language in use, and only that one.
    const QString inUse = LMApplicationController::offeredLanguageOf(QLocale::system().name());
    for (const Language &language : languages()) {
        QObject *entry = window->findChild<QObject *>(QStringLiteral("language_") + QLatin1String(language.code));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->property("checked").toBool(), inUse == QLatin1String(language.code)) << language.code;
    }
    for (const Language &language : languages()) {
        SCOPED_TRACE(language.code);
        ASSERT_TRUE(pick(language));
        EXPECT_TRUE(says(QStringLiteral("signInButton"), language.signIn));
        EXPECT_TRUE(says(QStringLiteral("createAccountButton"), language.createAccount));
        EXPECT_TRUE(says(QStringLiteral("fileMenu"), language.fileMenu, "title"));
        EXPECT_TRUE(textsWithLettersFromAnotherFace().isEmpty())
            << qPrintable(textsWithLettersFromAnotherFace().join(QStringLiteral(" | ")));
        EXPECT_EQ(QGuiApplication::layoutDirection(), language.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_EQ(program->controller()->currentLocale(), QLatin1String(language.code));
        for (const Language &other : languages()) {
            QObject *entry = window->findChild<QObject *>(QStringLiteral("language_") + QLatin1String(other.code));
            EXPECT_EQ(entry && entry->property("checked").toBool(), &other == &language) << other.code;
        }
        ASSERT_TRUE(screenshot(QStringLiteral("Language_SignIn_") + QLatin1String(language.code)));
    }
    // In Arabic the account page's light heading joins its letters too.
    const auto arabic = std::find_if(
        languages().begin(), languages().end(), [](const Language &language) { return language.rightToLeft; });
    ASSERT_TRUE(pick(*arabic));
    ASSERT_TRUE(clickShown(QStringLiteral("createAccountButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("signUpButton"), 10000));
    EXPECT_TRUE(textsWithLettersFromAnotherFace().isEmpty())
        << qPrintable(textsWithLettersFromAnotherFace().join(QStringLiteral(" | ")));
    ASSERT_TRUE(screenshot(QStringLiteral("Language_SignUp_ar")));
}

TEST_F(LanguageSwitchTest, EachLanguageTranslatesTheGalleryAndArabicMirrorsItButNotThePhoto)
{
    // A photo whose red rises from left to right, where the file dialog opens.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(QDir().mkpath(pictures));
    QImage photo(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / photo.width(), 80, 120));
    }
    ASSERT_TRUE(photo.save(QDir(pictures).filePath(QStringLiteral("frontal.jpg")), "JPEG", 90));

    ASSERT_TRUE(startProgram());
    ASSERT_FALSE(
        lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "lu@example.com", "correct horse").empty());
    ASSERT_TRUE(signIn(QStringLiteral("lu@example.com"), QStringLiteral("correct horse")));

    // A case with its frontal photo.
    ASSERT_TRUE(clickShown(QStringLiteral("emptyNewCaseButton")));
    typeInto(window, waitShown(QStringLiteral("newCaseFirstNameField")), QStringLiteral("Lu"));
    typeInto(window, waitShown(QStringLiteral("newCaseLastNameField")), QStringLiteral("Left"));
    ASSERT_TRUE(clickShown(QStringLiteral("createCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == "Lu Left"; }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton0"), QStringLiteral("frontal.jpg")));
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoImportProgress")); }, 60000));
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return !photosOpen(); }, 10000));
    CaseGalleryModel *gallery = documents->galleryModel();
    ASSERT_TRUE(gallery && gallery->rowCount() == 1);
    const QDate opened = gallery->index(0, 0).data(CaseGalleryModel::LastOpenedRole).toDateTime().toLocalTime().date();

    for (const Language &language : languages()) {
        SCOPED_TRACE(language.code);
        ASSERT_TRUE(pick(language));
        EXPECT_TRUE(says(QStringLiteral("newCaseButton"), language.newCase));
        EXPECT_TRUE(says(QStringLiteral("samplesButton"), language.sampleCases));
        // The case's date is written by one rule in every language: the month in the language's words, the
        // digits Western, as the case count's are.
        EXPECT_TRUE(says(QStringLiteral("caseDate"), lmDisplayDate(opened, QLatin1String(language.code))))
            << qPrintable(textOf(window, QStringLiteral("caseDate")));
        for (const QString &name : { QStringLiteral("caseDate"), QStringLiteral("caseCountLabel") }) {
            const QString text = textOf(window, name);
            EXPECT_FALSE(text.isEmpty()) << qPrintable(name);
            for (const QChar character : text)
                EXPECT_FALSE(character.isDigit() && character.unicode() > 0x7f) << qPrintable(name + ": " + text);
        }
        // The header's row starts with the case count and ends with the new-case button: left to right, or
        // right to left in Arabic. The case's card keeps its photo as it is.
        EXPECT_EQ(onTheLeft(QStringLiteral("caseCountLabel")), !language.rightToLeft);
        EXPECT_EQ(onTheLeft(QStringLiteral("newCaseButton")), language.rightToLeft);
        EXPECT_TRUE(lmtest::waitFor([&] { return showsThePhotoUnmirrored(QStringLiteral("casePreview")); }, 10000));
        ASSERT_TRUE(screenshot(QStringLiteral("Language_Gallery_") + QLatin1String(language.code)));

        // The case's photos: the slots follow the layout, the photo keeps its own left and right.
        ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
        ASSERT_TRUE(waitShown(QStringLiteral("photoThumbnail0"), 30000));
        EXPECT_TRUE(lmtest::waitFor([&] { return showsThePhotoUnmirrored(QStringLiteral("photoThumbnail0")); }, 10000));
        QQuickItem *frontal = findItem(window, QStringLiteral("photoSlot0"));
        QQuickItem *retracted = findItem(window, QStringLiteral("photoSlot1"));
        ASSERT_TRUE(frontal && retracted);
        EXPECT_EQ(frontal->mapToScene(QPointF()).x() > retracted->mapToScene(QPointF()).x(), language.rightToLeft);
        EXPECT_TRUE(says(QStringLiteral("importPhotoButton1"), language.importPhoto));
        // The slots' names follow the language as well; the frontal slot keeps its name, with its file beside.
        EXPECT_TRUE(says(QStringLiteral("photoSlotName1"), language.retracted))
            << qPrintable(textOf(window, QStringLiteral("photoSlotName1")));
        EXPECT_TRUE(says(QStringLiteral("photoSlotName0"),
            QCoreApplication::translate("CasePhotosModel", "Natural Smile")));
        EXPECT_TRUE(says(QStringLiteral("photoSlotFile0"), QStringLiteral("frontal.jpg")));
        ASSERT_TRUE(screenshot(QStringLiteral("Language_GalleryPhotos_") + QLatin1String(language.code)));
        ASSERT_TRUE(activate());
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return !photosOpen(); }, 10000));
    }
}

} // namespace
