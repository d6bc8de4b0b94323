#pragma once

// What the network backend's recognisers and synthesisers share: the one
// network thread all their sockets live on, and the way a connection ends.

#include "platform/speechsdk/network_speech_backend.h"

#include <QObject>
#include <QThread>

namespace speech {

class WebSocketWire;

struct NetworkSpeechBackend::Shared {
    NetworkSpeechOptions options;
    QThread& thread;
    QObject* context = nullptr; // lives on the thread; target of posted work

    explicit Shared(NetworkSpeechOptions o) : options(std::move(o)), thread(*new QThread) {
        thread.setObjectName(QStringLiteral("speech-network"));
        context = new QObject;
        context->moveToThread(&thread);
        thread.start();
    }
    ~Shared() {
        if (QThread::currentThread() != &thread) {
            // Let work posted before now (closing sockets, freeing
            // connections) run before the loop ends.
            QMetaObject::invokeMethod(context, [ctx = context] { delete ctx; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
            delete &thread;
        } else {
            // The last recogniser went away inside one of its own handlers:
            // the thread ends after this event, and its object after that.
            context->deleteLater();
            QObject::connect(&thread, &QThread::finished, &thread, &QObject::deleteLater);
            thread.quit();
        }
    }
    template <class F>
    void post(F&& work) {
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
    }
};

// Ends a connection as a client should at the end of its session: a close
// with 1000 that the service acknowledges. The socket outlives its owner
// (under `keeper`) until the close is done, or a moment has passed.
void closeGracefully(WebSocketWire* socket, QObject* keeper);

// The synthesiser of the backend whose thread is `shared`'s.
std::unique_ptr<SynthesizerEngine> makeNetworkSynthesizerEngine(std::shared_ptr<NetworkSpeechBackend::Shared> shared,
                                                                const SpeechConfig& config, const AudioConfig& audio);

} // namespace speech
