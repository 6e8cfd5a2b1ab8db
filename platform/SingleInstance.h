#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kelvara {

// One running instance of a program per user and key. The first listens on a local
// socket named after the key in the user's runtime folder (only the user may connect); a
// later one finds it there, asks it to come to the front, and should end. A socket left
// by an instance that died is taken over. User-interface thread only.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    SingleInstance(const QString& key, QObject* parent = nullptr);

    // True when another instance runs and has been asked to come to the front.
    bool OtherWasAsked() const { return m_otherAsked; }
    // The socket's path.
    const QString& Name() const { return m_name; }

  signals:
    // A later instance asked this one to come to the front.
    void FrontAsked();

  private:
    bool AskOther();

    QString m_name;
    QLocalServer* m_server = nullptr;
    bool m_otherAsked = false;
};

}  // namespace kelvara
