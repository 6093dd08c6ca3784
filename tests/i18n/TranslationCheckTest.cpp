// The translation check on a small page of its own: each fault of a translation file that the check is there
// to catch, one case each.

#include "TranslationCheck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

using i18ncheck::checkTranslationFile;
using i18ncheck::placeholdersOf;

struct Message
{
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", or empty when finished
};

// A translation file of the page's context, written as lupdate writes one.
QByteArray tsText(const std::vector<Message> &messages)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                  "<TS version=\"2.1\" language=\"fr_FR\">\n<context>\n    <name>Page</name>\n");
    for (const Message &message : messages) {
        const QString type = message.type.isEmpty() ? QString() : QStringLiteral(" type=\"%1\"").arg(message.type);
        // All three values go in with one arg() call. In a chain of calls, the %1 of an inserted
        // "%1 photos" would be the lowest marker left and would be replaced by the type. Escaping
        // turns "&File" into "&amp;File", which the XML needs.
        text += QStringLiteral("    <message>\n        <source>%1</source>\n"
                               "        <translation%2>%3</translation>\n    </message>\n")
                    .arg(message.source.toHtmlEscaped(), type, message.translation.toHtmlEscaped());
    }
    text += QStringLiteral("</context>\n</TS>\n");
    return text.toUtf8();
}

class TranslationCheckTest : public ::testing::Test
{
protected:
    // Writes the page and the list file that lupdate reads. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // lupdate takes the context of a QML text from the file name, so Page.qml has to match the
        // context name "Page" in tsText. Its three texts are the ones that the complete case
        // translates.
        QFile page(dir.filePath(QStringLiteral("Page.qml")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("import QtQuick\n"
                   "Item {\n"
                   "    property string open: qsTr(\"Open\")\n"
                   "    property string count: qsTr(\"%1 photos\").arg(3)\n"
                   "    property string menu: qsTr(\"&File\")\n"
                   "}\n");
        page.close();
        QFile list(dir.filePath(QStringLiteral("sources.lst")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The list holds one source path. The file is flushed and closed when it goes out of
        // scope, before a test body starts lupdate.
        list.write(page.fileName().toUtf8() + '\n');
    }

    // Writes the given bytes as the translation file and runs the real lupdate on it. The path is
    // the same on every call, so each case replaces the file of the one before.
    i18ncheck::Report check(const QByteArray &ts)
    {
        const QString path = dir.filePath(QStringLiteral("lmx_fr.ts"));
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ts);
        // Closing flushes the bytes, which the check reads through file objects of its own.
        file.close();
        // tsText writes no source locations, and these options keep lupdate from adding them, so a
        // complete file can match byte for byte.
        return checkTranslationFile(QStringLiteral(LUMORA_LUPDATE),
            { QStringLiteral("-locations"), QStringLiteral("none") }, dir.filePath(QStringLiteral("sources.lst")),
            path);
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own folder, removed with
    // the fixture.
    QTemporaryDir dir;
};

TEST_F(TranslationCheckTest, NamesEveryFaultOfTheFile)
{
    const Message open { QStringLiteral("Open"), QStringLiteral("Ouvrir"), {} };
    const Message count { QStringLiteral("%1 photos"), QStringLiteral("%1 photos"), {} };
    const Message menu { QStringLiteral("&File"), QStringLiteral("&Fichier"), {} };
    // The defaults stand for "no finding", so a case lists only what it expects, in the order of
    // these fields.
    struct Case
    {
        const char *name;
        QByteArray ts;
        QStringList missing = {};
        QStringList unfinished = {};
        QStringList obsolete = {};
        QStringList mismatched = {};
        bool rewritten = false;
    };
    // Apart from the first, each case departs from the complete file in one way and expects one
    // finding. "Close" goes in as finished: the mark that makes it obsolete comes from lupdate's
    // run. The last case changes the indentation of the message lines from four spaces to two,
    // which leaves the texts equal and the bytes different, so only rewritten is set.
    const std::vector<Case> cases {
        { "complete, as lupdate writes it", tsText({ open, count, menu }) },
        { "a text of the page is not in the file", tsText({ open, menu }), { QStringLiteral("[Page] %1 photos") } },
        { "a text is not translated yet",
            tsText({ { QStringLiteral("Open"), {}, QStringLiteral("unfinished") }, count, menu }), {},
            { QStringLiteral("[Page] Open") } },
        { "a translation left empty", tsText({ { QStringLiteral("Open"), {}, {} }, count, menu }), {},
            { QStringLiteral("[Page] Open") } },
        { "a text that left the page",
            tsText({ open, count, menu, { QStringLiteral("Close"), QStringLiteral("Fermer"), {} } }), {}, {},
            { QStringLiteral("[Page] Close") } },
        { "a translation without the placeholder",
            tsText({ open, { QStringLiteral("%1 photos"), QStringLiteral("des photos"), {} }, menu }), {}, {}, {},
            { QStringLiteral("[Page] %1 photos") } },
        { "a menu text without its mnemonic",
            tsText({ open, count, { QStringLiteral("&File"), QStringLiteral("Fichier"), {} } }), {}, {}, {},
            { QStringLiteral("[Page] &File") } },
        { "complete but written by hand", tsText({ open, count, menu }).replace("    <message>", "  <message>"), {}, {},
            {}, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const i18ncheck::Report report = check(c.ts);
        // After a failure the lists are empty and comparing them would say nothing about the case,
        // so the test stops here.
        ASSERT_TRUE(report.failure.isEmpty()) << report.failure.toStdString();
        EXPECT_EQ(report.missing, c.missing);
        EXPECT_EQ(report.unfinished, c.unfinished);
        EXPECT_EQ(report.obsolete, c.obsolete);
        EXPECT_EQ(report.mismatched, c.mismatched);
        EXPECT_EQ(report.rewritten, c.rewritten);
        // Only the first case may be clean. It is recognised by its name, so the two strings have
        // to change together; std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(report.clean(), std::string(c.name) == "complete, as lupdate writes it");
        // The message names each text, so that whoever added one knows what to translate.
        const QString described = report.describe(QStringLiteral("lmx_fr.ts"));
        for (const QStringList *list : { &c.missing, &c.unfinished, &c.obsolete, &c.mismatched })
            for (const QString &label : *list)
                EXPECT_TRUE(described.contains(label)) << described.toStdString();
        // A clean report is described in one sentence without the update command, so the command
        // is looked for only when there are findings.
        if (!report.clean()) {
            EXPECT_TRUE(described.contains(QStringLiteral("--target update_translations"))) << described.toStdString();
        }
    }
}

TEST_F(TranslationCheckTest, ReportsAnUnreadableFileOrToolAsAFailure)
{
    // The XML breaks off inside a message. Even if lupdate accepted it, reading the original would
    // end in an error, so failure is set either way.
    EXPECT_FALSE(check("<TS><context><name>Page</name><message>").failure.isEmpty());
    // The call above left a file at this path, so the copy succeeds and the failure comes from
    // starting a tool that does not exist.
    const QString path = dir.filePath(QStringLiteral("lmx_fr.ts"));
    const auto report = checkTranslationFile(
        dir.filePath(QStringLiteral("no-lupdate")), {}, dir.filePath(QStringLiteral("sources.lst")), path);
    EXPECT_FALSE(report.failure.isEmpty());
    EXPECT_FALSE(report.clean());
}

TEST(TranslationPlaceholders, AreFoundOncePerKindInOrder)
{
    struct Case
    {
        QString text;
        QStringList expected;
    };
    // The order is that of the characters, not of the text: "%L1" sorts before "%n" because L
    // comes before n. The repeated %1 appears once, and the bare percent sign after 100 is no
    // placeholder.
    const std::vector<Case> cases {
        { QStringLiteral("plain"), {} },
        { QStringLiteral("%2 of %1, again %1"), { QStringLiteral("%1"), QStringLiteral("%2") } },
        { QStringLiteral("%n photos, %L1 pixels"), { QStringLiteral("%L1"), QStringLiteral("%n") } },
        { QStringLiteral("%12 and 100%"), { QStringLiteral("%12") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(placeholdersOf(c.text), c.expected);
    }
}

} // namespace
