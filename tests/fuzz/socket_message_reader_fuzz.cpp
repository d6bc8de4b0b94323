// A network peer's message read as the voice road reads one: any text gives
// a reader or a clear error, never a crash, and what is read is written out
// again.
#include "voice/socket_message_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const bool read = readSocketMessage(text, &error, [](const SocketMessageReader& message) {
        for (const char* key : {"type", "id", "a", "b", "payload", "data"}) {
            try { (void)message.text(key); } catch (const SocketMessageError&) {}
            try { (void)message.integer(key); } catch (const SocketMessageError&) {}
            try { (void)message.number(key); } catch (const SocketMessageError&) {}
            try { (void)message.boolean(key); } catch (const SocketMessageError&) {}
            try {
                if (auto inner = message.object(key)) {
                    (void)inner->text("a");
                }
            } catch (const SocketMessageError&) {}
        }
    });
    if (!read && error.isEmpty()) std::abort();
    if (read) {
        const nlohmann::json value = SocketMessageReader::parseObject(text);
        (void)compactJsonText(value);
    }
    return 0;
}
