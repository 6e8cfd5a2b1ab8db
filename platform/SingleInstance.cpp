#include "platform/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kelvara {
namespace {

// What a later instance sends.
constexpr char kFrontRequest[] = "front\n";
// How long a later instance waits for the first to take its request.
constexpr int kAskMilliseconds = 2000;
// A socket's path must fit in sockaddr_un; the key is hashed to keep it short.
constexpr int kKeyDigits = 16;

QString SocketPath(const QString& key) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(kKeyDigits);
    return folder +
           QStringLiteral("/kelvara-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), m_name(SocketPath(key)) {
    if (AskOther()) {
        m_otherAsked = true;
        return;
    }
    // Nobody answers there: a socket left by an instance that died.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kFrontRequest)) emit FrontAsked();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::AskOther() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kAskMilliseconds)) return false;
    socket.write(kFrontRequest);
    if (!socket.waitForBytesWritten(kAskMilliseconds)) return false;
    // The first instance closes once it has read the request.
    socket.waitForDisconnected(kAskMilliseconds);
    return true;
}

}  // namespace kelvara
