/*
 * Turns speech result envelopes from JSON text into structs and back. Reading goes from
 * fromJsonText through readSocketMessage into a callback that fills the envelope and hands a
 * nested "result" object to readResult. Writing starts in toJsonText and runs through the two
 * to_json overloads, which nlohmann::json picks by argument type.
 */
#include "voice/vt_translate_result_item.h"

#include "common/color_components.h"
#include "common/color_from_hex.h"
#include "voice/socket_message_reader.h"

namespace {

VtTranslateResultItem readResult(const SocketMessageReader& reader) {
    VtTranslateResultItem item;
    item.segId = reader.integer("segId");
    item.bg = reader.integer("bg");
    // Members with a plain default are overwritten only when present, so the default survives;
    // segId, bg, ed and partial are optional and take an absent value as it is.
    if (auto context = reader.text("context")) item.context = *context;
    if (auto tranContent = reader.text("tranContent")) item.tranContent = *tranContent;
    item.ed = reader.integer("ed");
    item.partial = reader.boolean("partial");
    if (auto color = reader.text("color")) {
        const auto parsed = colorFromHexString(*color);
        // A colour that is present but unreadable throws instead of falling back to white; only a
        // missing one keeps the default.
        if (!parsed) throw SocketMessageError(reader.path() + ".color: expected a colour \"#RRGGBB\"");
        item.color = *parsed;
    }
    if (auto size = reader.number("size")) item.size = *size;
    if (auto isLast = reader.boolean("isLast")) item.isLast = *isLast;
    return item;
}

}  // namespace

std::optional<VtYDTranslateSuperSocketItem> VtYDTranslateSuperSocketItem::fromJsonText(const QString& text,
                                                                                      QString* error) {
    VtYDTranslateSuperSocketItem item;
    const bool read = readSocketMessage(text, error, [&item](const SocketMessageReader& reader) {
        if (auto result = reader.object("result")) item.result = readResult(*result);
        if (auto errorCode = reader.text("errorCode")) item.errorCode = *errorCode;
        if (auto action = reader.text("action")) item.action = *action;
    });
    // The callback may have filled part of `item` before a later member failed, so the whole item
    // is dropped.
    if (!read) return std::nullopt;
    return item;
}

QString VtYDTranslateSuperSocketItem::toJsonText() const { return compactJsonText(nlohmann::json(*this)); }

void to_json(nlohmann::json& json, const VtTranslateResultItem& item) {
    json = nlohmann::json::object();
    if (item.segId) json["segId"] = *item.segId;
    if (item.bg) json["bg"] = *item.bg;
    json["context"] = item.context.toStdString();
    json["tranContent"] = item.tranContent.toStdString();
    if (item.ed) json["ed"] = *item.ed;
    // Tests presence, not the value: a partial of false is still written.
    if (item.partial) json["partial"] = *item.partial;
    json["color"] = hexString(item.color).toStdString();
    json["size"] = item.size;
    json["isLast"] = item.isLast;
}

void to_json(nlohmann::json& json, const VtYDTranslateSuperSocketItem& item) {
    json = nlohmann::json::object();
    if (item.result) json["result"] = *item.result;
    json["errorCode"] = item.errorCode.toStdString();
    json["action"] = item.action.toStdString();
}
