// The instance socket with QLocalServer and QLocalSocket. A request is "SRV1", the length of the
// path as four bytes (little-endian), then the path's bytes as the file system names it (a path
// may hold any byte but NUL, line breaks too); the answer is the byte 'y'.
#include "platform/instance.h"
#include "platform/trace.h"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char kMagic[4] = {'S', 'R', 'V', '1'};
const int kHeaderSize = 8;
const uint32_t kPathLimit = 4096; // the kernel's PATH_MAX
const int kRetryMs = 250;         // between two tries of a request the program could not take

struct Listener {
    QLocalServer* server = nullptr;
    QTimer* retry = nullptr;
    InstanceHandler handler = nullptr;
    void* context = nullptr;
    std::string waiting; // the request the program could not take yet
    bool hasWaiting = false;
};

Listener listener;

void Trace(const std::string& text) {
    TraceWriteVerbose(("Sorvane: " + text + "\n").c_str());
}

// The main window first, then every other window over it, and the modal one last, on top.
void RaiseWindows() {
    QWidget* modal = QApplication::activeModalWidget();
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget* w : windows) {
            if (!w->isVisible() || (w == modal) != (pass == 1)) continue;
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
        }
    }
}

void RunWaiting() {
    if (!listener.hasWaiting || listener.handler == nullptr) return;
    std::string path = listener.waiting;
    if (listener.handler(path.c_str(), listener.context) == 1) {
        if (listener.retry) listener.retry->start(kRetryMs);
        return;
    }
    // A newer request may have come while the handler ran a question.
    if (listener.waiting == path) listener.hasWaiting = false;
    if (listener.hasWaiting && listener.retry) listener.retry->start(0);
}

void Take(const std::string& path) {
    Trace(path.empty() ? "a second start asks this one to come to the front"
                       : "a second start hands over " + path);
    // A start without a file only asks for the front: a file still waiting stays.
    if (!path.empty() || !listener.hasWaiting) listener.waiting = path;
    listener.hasWaiting = true;
    RaiseWindows();
    // From the event loop itself, not from inside the socket's signal: the handler may ask a
    // question, which runs a loop of its own.
    if (listener.retry) listener.retry->start(0);
}

// Reads one request from socket once all of it arrived; a malformed one is dropped.
void Read(QLocalSocket* socket) {
    QByteArray data = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", data);
    if (data.size() < kHeaderSize) return;
    if (std::memcmp(data.constData(), kMagic, sizeof kMagic) != 0) {
        Trace("a request on the instance socket that is no request of this program");
        socket->abort();
        return;
    }
    const unsigned char* n = reinterpret_cast<const unsigned char*>(data.constData()) + 4;
    uint32_t length = n[0] | (n[1] << 8) | (n[2] << 16) | ((uint32_t)n[3] << 24);
    if (length >= kPathLimit) {
        Trace("a request on the instance socket with a path too long");
        socket->abort();
        return;
    }
    if ((uint32_t)data.size() < kHeaderSize + length) return;
    std::string path(data.constData() + kHeaderSize, length);
    if (path.find('\0') != std::string::npos) {
        socket->abort();
        return;
    }
    socket->setProperty("request", QByteArray());
    socket->write("y", 1);
    socket->flush();
    socket->disconnectFromServer();
    Take(path);
}

} // namespace

int InstanceListen(const char* socketPath, InstanceHandler handler, void* context) {
    if (socketPath == nullptr || *socketPath == '\0' || handler == nullptr) return -1;
    InstanceStopListening();
    QString name = QString::fromLocal8Bit(socketPath);
    // The caller holds the lock: whatever is at the name was left by an instance that is gone.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        std::string text = "cannot listen on the instance socket " + std::string(socketPath) +
                           ": " + server->errorString().toStdString() + "\n";
        TraceWrite(("Sorvane: " + text).c_str());
        delete server;
        return -1;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server]() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket]() { Read(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) Read(socket);
        }
    });
    listener.server = server;
    listener.retry = new QTimer();
    listener.retry->setSingleShot(true);
    QObject::connect(listener.retry, &QTimer::timeout, listener.retry, []() { RunWaiting(); });
    listener.handler = handler;
    listener.context = context;
    return 0;
}

void InstanceStopListening() {
    if (listener.server) {
        listener.server->close(); // removes the socket file
        delete listener.server;
    }
    delete listener.retry;
    listener = Listener{};
}

int InstanceHand(const char* socketPath, const char* path, int timeoutMs) {
    if (socketPath == nullptr || *socketPath == '\0') return -1;
    QByteArray file = path ? QByteArray(path) : QByteArray();
    if ((uint32_t)file.size() >= kPathLimit) return -1;
    QByteArray request(kMagic, sizeof kMagic);
    uint32_t length = (uint32_t)file.size();
    for (int i = 0; i < 4; ++i)
        request.append((char)((length >> (8 * i)) & 0xFF));
    request.append(file);

    QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : 0);
    QString name = QString::fromLocal8Bit(socketPath);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected((int)deadline.remainingTime())) {
            socket.write(request);
            bool sent = socket.waitForBytesWritten((int)deadline.remainingTime());
            QByteArray answer;
            while (sent && answer.isEmpty() && socket.state() == QLocalSocket::ConnectedState &&
                   socket.waitForReadyRead((int)deadline.remainingTime()))
                answer += socket.readAll();
            if (answer.isEmpty()) answer = socket.readAll();
            if (answer.startsWith('y')) return 0;
            Trace("the running instance did not answer on its socket");
            return -1;
        }
        // Not listening yet (still starting) or nobody there: try again until the deadline.
        if (deadline.hasExpired()) break;
        QThread::msleep(100);
    }
    Trace("no running instance answers on " + std::string(socketPath));
    return -1;
}
