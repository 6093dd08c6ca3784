// A device of the synchronisation simulation in a process of its own, for a kill by SIGKILL at any instant:
// it opens the case on its gallery folder and makes changes as fast as it can, announcing each one once
// its local write is done ("edit <scene> <token>", "photo <slot> <token> <length> <fill>", "unphoto
// <slot>"), until it is killed. Before it changes a photo slot it says so ("slot <slot> <held>", where
// <held> is the SHA-256 in hex of the photo the slot holds, "-" for none). It never waits for the cloud
// between changes.
// Arguments: back-end root, gallery root, case id, e-mail, password, user id, device name, seed, and the
// case's scene ids separated by commas, and how far the device's clock is off (milliseconds).

#include "SyncDevice.h"

#include "CloudFutureTestSupport.h"

#include "case/RequiredImageType.h"
#include "cloud/FirebaseCaseDataProvider.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <cstdio>
#include <random>

namespace {

// The SHA-256 in hex of the photo the slot holds in the case folder; "-" when it holds none.
QString heldPhoto(const syncsim::SyncDevice &device, const QString &caseId, int slot)
{
    QFile held(device.caseFolder(caseId) + QStringLiteral("/requiredImages/")
        + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)));
    if (!held.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    return QString::fromLatin1(QCryptographicHash::hash(held.readAll(), QCryptographicHash::Sha256).toHex());
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 11)
        return 2;
    syncsim::Account account;
    account.email = arguments[4].toStdString();
    account.password = arguments[5].toStdString();
    account.uid = arguments[6].toStdString();
    const QString caseId = arguments[3];
    syncsim::SyncDevice device(arguments[1], arguments[7], account, arguments[2]);
    device.setClockSkew(arguments[10].toLongLong());
    if (!device.start())
        return 3;
    device.open(caseId);
    FirebaseCaseDataProvider *provider = device.provider();
    if (!provider)
        return 4;
    std::mt19937_64 random(arguments[8].toULongLong());
    const auto draw = [&random](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(random)); };
    const QStringList scenes = arguments[9].split(QLatin1Char(','), Qt::SkipEmptyParts);
    say(QStringLiteral("ready"));
    for (int change = 1;; ++change) {
        const QString token = QStringLiteral("k%1%2").arg(change).arg(device.name());
        const int kind = draw(4);
        if (kind < 2 && !scenes.isEmpty()) {
            const QString scene = scenes.at(draw(int(scenes.size())));
            const QFuture<QByteArray> read = provider->readSceneData(QUuid::fromString(scene));
            if (!cloudtest::waitFor(read) || read.resultCount() == 0 || read.result().isEmpty())
                continue;
            const QByteArray bytes = read.result() + '|' + token.toLatin1();
            const QFuture<void> saved = provider->writeSceneData(QUuid::fromString(scene), bytes,
                QCryptographicHash::hash(read.result(), QCryptographicHash::Sha256));
            if (saved.isFinished() && !saved.isCanceled())
                say(QStringLiteral("edit %1 %2").arg(scene, token));
        } else if (kind == 2) {
            const int slot = draw(3);
            const int length = draw(3) * 40000;
            const char fill = char('a' + draw(26));
            const QByteArray bytes = "photo " + token.toLatin1() + QByteArray(length, fill);
            say(QStringLiteral("slot %1 %2").arg(slot).arg(heldPhoto(device, caseId, slot)));
            provider->storeFile(QStringLiteral("requiredImages/")
                    + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)),
                bytes);
            say(QStringLiteral("photo %1 %2 %3 %4").arg(slot).arg(token).arg(length).arg(QLatin1Char(fill)));
        } else {
            const int slot = draw(3);
            say(QStringLiteral("slot %1 %2").arg(slot).arg(heldPhoto(device, caseId, slot)));
            provider->removeCasePhoto(RequiredImageType(slot));
            say(QStringLiteral("unphoto %1").arg(slot));
        }
        // The cloud's answers come in between, never waited for.
        for (int round = draw(4); round > 0; --round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
