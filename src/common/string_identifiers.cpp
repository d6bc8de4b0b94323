#include "common/string_identifiers.h"

#include <QMetaType>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include "common/string_conversions.h"

QString uuidString() {
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QString random(qsizetype length, const QString& base) {
    const QStringList characters = charactersArray(base);
    if (length < 1 || characters.isEmpty()) {
        return QString();
    }
    QString result;
    for (qsizetype i = 0; i < length; ++i) {
        const auto index = QRandomGenerator::system()->bounded(static_cast<quint32>(characters.size()));
        result += characters.at(static_cast<qsizetype>(index));
    }
    return result;
}

QString randomNum(qsizetype length) {
    return random(length, QStringLiteral("0123456789"));
}

const QMetaObject* toClass(const QString& name) {
    if (name.isEmpty()) {
        return nullptr;
    }
    const QByteArray typeName = name.toUtf8() + '*';
    const QMetaType type = QMetaType::fromName(typeName);
    return type.isValid() ? type.metaObject() : nullptr;
}
